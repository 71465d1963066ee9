// The runtime services table: time, variables, reset.
#include "sim/Services.h"

namespace sim {

namespace {

// The UEFI signature has no machine parameter, so Active() supplies it on each call. The time
// passed on is the machine's virtual time, not the host's clock.
EFI_STATUS EFIAPI GetTime(EFI_TIME *Time, EFI_TIME_CAPABILITIES *Capabilities) {
  Machine::Impl &M = Active();
  return M.Wall.GetTime(M.Time.Now(), Time, Capabilities);
}

EFI_STATUS EFIAPI GetVariable(const CHAR16 *VariableName, const EFI_GUID *VendorGuid, UINT32 *Attributes,
                              UINTN *DataSize, VOID *Data) {
  // The variable store belongs to the active machine, so the same call can find different
  // variables on another one. Status and output sizes come from the store unchanged.
  return Active().Vars.Get(VariableName, VendorGuid, Attributes, DataSize, Data);
}

EFI_STATUS EFIAPI GetNextVariableName(UINTN *VariableNameSize, CHAR16 *VariableName, EFI_GUID *VendorGuid) {
  return Active().Vars.GetNextName(VariableNameSize, VariableName, VendorGuid);
}

EFI_STATUS EFIAPI SetVariable(const CHAR16 *VariableName, const EFI_GUID *VendorGuid, UINT32 Attributes, UINTN DataSize,
                              VOID *Data) {
  return Active().Vars.Set(VariableName, VendorGuid, Attributes, DataSize, Data);
}

VOID EFIAPI ResetSystem(EFI_RESET_TYPE ResetType, EFI_STATUS ResetStatus, UINTN DataSize, VOID *ResetData) {
  // Only the type and the status are recorded; DataSize and ResetData are dropped.
  Active().ResetSystem(ResetRecord{ResetType, ResetStatus, false});
}

}  // namespace

// Fills a table the caller owns. The functions keep no state of their own and look up the machine
// when called, so tables of several machines can point to the same ones.
void FillRuntimeServices(EFI_RUNTIME_SERVICES &Table) {
  // The two zeros are the CRC32 and the reserved field; no checksum is computed here.
  Table.Hdr = EFI_TABLE_HEADER{EFI_RUNTIME_SERVICES_SIGNATURE, EFI_2_100_SYSTEM_TABLE_REVISION,
                               sizeof(EFI_RUNTIME_SERVICES), 0, 0};
  Table.GetTime = GetTime;
  Table.GetVariable = GetVariable;
  Table.GetNextVariableName = GetNextVariableName;
  Table.SetVariable = SetVariable;
  Table.ResetSystem = ResetSystem;
  SIM_UNSUPPORTED(Table, SetTime);
  SIM_UNSUPPORTED(Table, GetWakeupTime);
  SIM_UNSUPPORTED(Table, SetWakeupTime);
  SIM_UNSUPPORTED(Table, SetVirtualAddressMap);
  SIM_UNSUPPORTED(Table, ConvertPointer);
  SIM_UNSUPPORTED(Table, GetNextHighMonotonicCount);
  SIM_UNSUPPORTED(Table, UpdateCapsule);
  SIM_UNSUPPORTED(Table, QueryCapsuleCapabilities);
  SIM_UNSUPPORTED(Table, QueryVariableInfo);
}

}  // namespace sim
