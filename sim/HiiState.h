// The inside of the simulated HII database, shared by its protocol functions.
#pragma once

#include <memory>
#include <vector>

#include "sim/Hii.h"

namespace sim {

struct HiiListRecord {
  HiiPackageList List;
  bool Registered = true;
  VOID *Copy = nullptr;       // the database's copy of the list, in the machine's pool
  uint64_t CopySequence = 0;  // of that allocation: the same address after a power-on is not it
};

struct HiiDatabaseFace {
  EFI_HII_DATABASE_PROTOCOL Protocol;
  HiiDatabase::State *Owner;
};

struct HiiStringFace {
  EFI_HII_STRING_PROTOCOL Protocol;
  HiiDatabase::State *Owner;
};

struct HiiDatabase::State {
  explicit State(Machine &On);

  // For a service call of the application: counts it and forgets the lists of an earlier
  // power-on.
  void Serve();
  void ForgetPoweredOff();
  HiiListRecord *Registered(EFI_HII_HANDLE Handle);  // NULL unless registered

  Machine &M;
  EFI_HANDLE Handle = nullptr;
  HiiDatabaseFace Database{};
  HiiStringFace Strings{};
  std::vector<std::unique_ptr<HiiListRecord>> Lists;  // every list ever registered: handles stay unique
  EFI_STATUS NewPackageListFailure = EFI_SUCCESS;
};

void FillHiiDatabaseProtocol(EFI_HII_DATABASE_PROTOCOL &Protocol);
void FillHiiStringProtocol(EFI_HII_STRING_PROTOCOL &Protocol);
// The database whose protocol This is, NULL for any other pointer.
HiiDatabase::State *HiiStateOf(const VOID *This);

}  // namespace sim
