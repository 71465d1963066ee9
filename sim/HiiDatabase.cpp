// The simulated HII database's state and its face to the tests.
#include "sim/HiiState.h"
#include "sim/MachineImpl.h"

namespace sim {

// The protocol tables live inside the state, each with its Owner beside it. The state must
// therefore stay at one address while they are installed.
HiiDatabase::State::State(Machine &On) : M(On) {
  Database.Owner = this;
  Strings.Owner = this;
  FillHiiDatabaseProtocol(Database.Protocol);
  FillHiiStringProtocol(Strings.Protocol);
}

void HiiDatabase::State::Serve() {
  M.Internals().ServiceCalls++;
  ForgetPoweredOff();
}

// A power-on releases the pool, the database's copies with it.
void HiiDatabase::State::ForgetPoweredOff() {
  // A list survives only if its copy is still allocated with the same address and sequence number.
  // The address alone is not enough, since a later allocation may reuse it. Records are only
  // marked, not erased.
  std::vector<AllocationRecord> Live = M.Memory().Live();
  for (const auto &Record : Lists) {
    if (!Record->Registered) continue;
    bool Kept = false;
    for (const AllocationRecord &Allocation : Live) {
      Kept = Kept || (Allocation.Address == Record->Copy && Allocation.Sequence == Record->CopySequence);
    }
    Record->Registered = Kept;
  }
}

// Does not check for a power-on itself, so Find calls ForgetPoweredOff first; otherwise it could
// return a list whose copy is gone.
HiiListRecord *HiiDatabase::State::Registered(EFI_HII_HANDLE Handle) {
  for (const auto &Record : Lists) {
    if (Record->Registered && Record->List.Handle == Handle) return Record.get();
  }
  return nullptr;
}

HiiDatabase::HiiDatabase(Machine &M) : state_(std::make_unique<State>(M)) {
  state_->Handle = M.NewHandle();
  M.InstallProtocol(state_->Handle, gEfiHiiDatabaseProtocolGuid, &state_->Database.Protocol);
  M.InstallProtocol(state_->Handle, gEfiHiiStringProtocolGuid, &state_->Strings.Protocol);
}

// Defined here because the header only declares State, and unique_ptr needs the full type to
// delete it.
HiiDatabase::~HiiDatabase() = default;

EFI_HANDLE HiiDatabase::Handle() const { return state_->Handle; }
EFI_HII_DATABASE_PROTOCOL *HiiDatabase::DatabaseProtocol() { return &state_->Database.Protocol; }
EFI_HII_STRING_PROTOCOL *HiiDatabase::StringProtocol() { return &state_->Strings.Protocol; }

// The pointers lead into the records themselves, not to copies of the lists.
std::vector<const HiiPackageList *> HiiDatabase::Lists() {
  state_->ForgetPoweredOff();
  std::vector<const HiiPackageList *> Result;
  for (const auto &Record : state_->Lists) {
    if (Record->Registered) Result.push_back(&Record->List);
  }
  return Result;
}

const HiiPackageList *HiiDatabase::Find(EFI_HII_HANDLE Handle) {
  state_->ForgetPoweredOff();
  HiiListRecord *Record = state_->Registered(Handle);
  return Record == nullptr ? nullptr : &Record->List;
}

void HiiDatabase::FailNewPackageList(EFI_STATUS Status) { state_->NewPackageListFailure = Status; }

}  // namespace sim
