// Image services, the watchdog and the small helpers of the boot services table.
#include "sim/Crc32.h"
#include "sim/ImageServices.h"
#include "sim/Services.h"

namespace sim {

namespace {

EFI_STATUS EFIAPI Exit(EFI_HANDLE ImageHandle, EFI_STATUS ExitStatus, UINTN ExitDataSize, CHAR16 *ExitData) {
  Machine::Impl &M = Active();
  // Only the handle held in M.ImageHandle can end the run; with another one the caller gets an
  // error and goes on.
  if (ImageHandle != M.ImageHandle) return EFI_INVALID_PARAMETER;
  // Nothing follows this call, so M.Exit must not return: there is no status to give after it.
  M.Exit(ExitStatus);
}

EFI_STATUS EFIAPI SetWatchdogTimer(UINTN Timeout, UINT64 WatchdogCode, UINTN DataSize, CHAR16 *WatchdogData) {
  // Only the timeout is passed on; the code and the data have no effect.
  Active().Dog.Set(Timeout);
  return EFI_SUCCESS;
}

// The caller gets the count from before the increment, so successive calls give rising values.
EFI_STATUS EFIAPI GetNextMonotonicCount(UINT64 *Count) {
  Machine::Impl &M = Active();
  if (Count == nullptr) return EFI_INVALID_PARAMETER;
  *Count = M.MonotonicCount++;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI CalculateCrc32(VOID *Data, UINTN DataSize, UINT32 *Crc32Out) {
  // Called for its effect alone: the call is counted, though the checksum needs nothing from the
  // machine.
  Active();
  if (Data == nullptr || DataSize == 0 || Crc32Out == nullptr) return EFI_INVALID_PARAMETER;
  *Crc32Out = Crc32(Data, DataSize);
  return EFI_SUCCESS;
}

}  // namespace

void FillImageServices(EFI_BOOT_SERVICES &Table) {
  Table.Exit = Exit;
  Table.SetWatchdogTimer = SetWatchdogTimer;
  Table.GetNextMonotonicCount = GetNextMonotonicCount;
  Table.CalculateCrc32 = CalculateCrc32;
  Table.LoadImage = LoadImage;
  Table.StartImage = StartImage;
  Table.UnloadImage = UnloadImage;
  SIM_UNSUPPORTED(Table, ExitBootServices);
  SIM_UNSUPPORTED(Table, ConnectController);
  SIM_UNSUPPORTED(Table, DisconnectController);
}

}  // namespace sim
