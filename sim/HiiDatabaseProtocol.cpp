// EFI_HII_DATABASE_PROTOCOL of the simulated machine: package lists in and out.
#include <cstring>

#include "sim/Guid.h"
#include "sim/HiiState.h"
#include "sim/Services.h"

namespace sim {

namespace {

// A list handed over in a pool buffer must lie within it: a real database would read past it.
bool WithinItsAllocation(Pool &Memory, const VOID *List, size_t Length) {
  // Only an exact start address counts as a match. A list that begins inside a larger allocation
  // is not found here and passes unchecked.
  for (const AllocationRecord &Allocation : Memory.Live()) {
    if (Allocation.Address == List) return Length <= Allocation.Size;
  }
  // No live allocation starts at List, as with a list in static data, so there is no size to hold
  // Length against.
  return true;
}

// Removed lists stay in S.Lists with Registered false and are passed over, so a list can be
// registered again once it was removed.
bool Duplicate(HiiDatabase::State &S, const HiiPackageList &List) {
  for (const auto &Record : S.Lists) {
    if (Record->Registered && SameGuid(Record->List.Guid, List.Guid) &&
        Record->List.DriverHandle == List.DriverHandle) {
      return true;
    }
  }
  return false;
}

uint64_t SequenceOf(Pool &Memory, const VOID *Buffer) {
  for (const AllocationRecord &Allocation : Memory.Live()) {
    if (Allocation.Address == Buffer) return Allocation.Sequence;
  }
  return 0;
}

EFI_STATUS EFIAPI NewPackageList(const EFI_HII_DATABASE_PROTOCOL *This, const EFI_HII_PACKAGE_LIST_HEADER *PackageList,
                                 const EFI_HANDLE DriverHandle, EFI_HII_HANDLE *Handle) {
  HiiDatabase::State *S = HiiStateOf(This);
  if (S == nullptr || PackageList == nullptr || Handle == nullptr) return EFI_INVALID_PARAMETER;
  S->Serve();
  // A configured failure comes after Serve, so the call still counts, and before the list itself
  // is read.
  if (S->NewPackageListFailure != EFI_SUCCESS) return S->NewPackageListFailure;

  UINT32 Length;
  std::memcpy(&Length, &PackageList->PackageLength, sizeof(Length));
  Pool &Memory = S->M.Memory();
  // This must come before the parser and the memcpy, which both take Length as the extent of the
  // readable bytes.
  if (Length < sizeof(EFI_HII_PACKAGE_LIST_HEADER) || !WithinItsAllocation(Memory, PackageList, Length)) {
    return EFI_INVALID_PARAMETER;
  }
  // The record belongs to this function until push_back, so a return before that leaves the
  // database without it.
  auto Record = std::make_unique<HiiListRecord>();
  Record->List.DriverHandle = DriverHandle;
  EFI_STATUS Status = ParseHiiPackageList(reinterpret_cast<const UINT8 *>(PackageList), Length, &Record->List);
  if (EFI_ERROR(Status)) return Status;
  if (Duplicate(*S, Record->List)) return EFI_INVALID_PARAMETER;

  // The pool copy is made only after the list has passed all checks, so a refused list leaves no
  // allocation behind.
  if (EFI_ERROR(Memory.Allocate(EfiBootServicesData, Length, &Record->Copy))) return EFI_OUT_OF_RESOURCES;
  std::memcpy(Record->Copy, PackageList, Length);
  Record->CopySequence = SequenceOf(Memory, Record->Copy);
  // The handle is the record's own address. The vector holds pointers, so its growth does not move
  // the record.
  Record->List.Handle = Record.get();
  *Handle = Record->List.Handle;
  S->Lists.push_back(std::move(Record));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI RemovePackageList(const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle) {
  HiiDatabase::State *S = HiiStateOf(This);
  if (S == nullptr) return EFI_INVALID_PARAMETER;
  S->Serve();
  HiiListRecord *Record = S->Registered(Handle);
  if (Record == nullptr) return EFI_NOT_FOUND;
  S->M.Memory().Free(Record->Copy);
  Record->Copy = nullptr;
  // The record itself stays in Lists. Erasing it would free its address, and a later list could
  // then get the same handle.
  Record->Registered = false;
  return EFI_SUCCESS;
}

}  // namespace

void FillHiiDatabaseProtocol(EFI_HII_DATABASE_PROTOCOL &Protocol) {
  Protocol.NewPackageList = NewPackageList;
  Protocol.RemovePackageList = RemovePackageList;
  SIM_UNSUPPORTED(Protocol, UpdatePackageList);
  SIM_UNSUPPORTED(Protocol, ListPackageLists);
  SIM_UNSUPPORTED(Protocol, ExportPackageLists);
  SIM_UNSUPPORTED(Protocol, RegisterPackageNotify);
  SIM_UNSUPPORTED(Protocol, UnregisterPackageNotify);
  SIM_UNSUPPORTED(Protocol, FindKeyboardLayouts);
  SIM_UNSUPPORTED(Protocol, GetKeyboardLayout);
  SIM_UNSUPPORTED(Protocol, SetKeyboardLayout);
  SIM_UNSUPPORTED(Protocol, GetPackageListHandle);
}

}  // namespace sim
