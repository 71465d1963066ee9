/*
 * Holds the configuration tables in two parallel vectors, the entries and whether the application
 * installed each, and publishes the entries in the system table. A change must touch both vectors
 * at the same index and end with Publish, since growing the vector can move the array the system
 * table points to.
 */
#include "sim/ConfigurationTables.h"

#include "sim/Guid.h"

namespace sim {

EFI_STATUS ConfigurationTables::Install(const EFI_GUID *Guid, VOID *Table, bool FromApplication) {
  if (Guid == nullptr) return EFI_INVALID_PARAMETER;
  size_t Index = 0;
  while (Index < tables_.size() && !SameGuid(tables_[Index].VendorGuid, *Guid)) Index++;
  if (Table == nullptr) {
    if (Index == tables_.size()) return EFI_NOT_FOUND;
    tables_.erase(tables_.begin() + Index);
    fromApplication_.erase(fromApplication_.begin() + Index);
  } else if (Index == tables_.size()) {
    tables_.push_back(EFI_CONFIGURATION_TABLE{*Guid, Table});
    fromApplication_.push_back(FromApplication);
  } else {
    tables_[Index].VendorTable = Table;
    // Replacing an entry also replaces its owner.
    fromApplication_[Index] = FromApplication;
  }
  Publish();
  return EFI_SUCCESS;
}

void ConfigurationTables::RemoveApplicationEntries() {
  // Runs backwards so that erasing does not shift entries still to be visited.
  for (size_t Index = tables_.size(); Index-- > 0;) {
    if (!fromApplication_[Index]) continue;
    tables_.erase(tables_.begin() + Index);
    fromApplication_.erase(fromApplication_.begin() + Index);
  }
  Publish();
}

void ConfigurationTables::Publish() {
  published_.NumberOfTableEntries = tables_.size();
  published_.ConfigurationTable = tables_.empty() ? nullptr : tables_.data();
}

}  // namespace sim
