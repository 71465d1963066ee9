// The configuration tables of the system table.
#pragma once

#include <vector>

#include "platform/Uefi.h"

namespace sim {

class ConfigurationTables {
 public:
  explicit ConfigurationTables(EFI_SYSTEM_TABLE &Published) : published_(Published) { Publish(); }

  // InstallConfigurationTable: a NULL Table removes the entry (EFI_NOT_FOUND when there is none).
  EFI_STATUS Install(const EFI_GUID *Guid, VOID *Table, bool FromApplication);
  void RemoveApplicationEntries();

 private:
  void Publish();  // into the system table

  EFI_SYSTEM_TABLE &published_;
  std::vector<EFI_CONFIGURATION_TABLE> tables_;
  std::vector<bool> fromApplication_;
};

}  // namespace sim
