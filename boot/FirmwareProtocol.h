// The one interface of a protocol the firmware carries, by LocateProtocol.
#pragma once
#include "platform/Firmware.h"

// An error status when there is none; a success without an interface counts as EFI_NOT_FOUND.
template <typename Protocol>
EFI_STATUS LocateFirmwareProtocol(const EFI_GUID &Guid, Protocol **Interface) {
  VOID *Found = NULL;
  EFI_STATUS Status = gBS->LocateProtocol(&Guid, NULL, &Found);
  if (!EFI_ERROR(Status) && Found == NULL) {
    Status = EFI_NOT_FOUND;
  }
  *Interface = EFI_ERROR(Status) ? NULL : static_cast<Protocol *>(Found);
  return Status;
}
