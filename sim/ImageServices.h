// LoadImage, StartImage and UnloadImage of the simulated boot services (sim/Images.h).
#pragma once

#include "platform/Uefi.h"

namespace sim {

EFI_STATUS EFIAPI LoadImage(BOOLEAN BootPolicy, EFI_HANDLE ParentImageHandle, EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                            VOID *SourceBuffer, UINTN SourceSize, EFI_HANDLE *ImageHandle);
EFI_STATUS EFIAPI StartImage(EFI_HANDLE ImageHandle, UINTN *ExitDataSize, CHAR16 **ExitData);
EFI_STATUS EFIAPI UnloadImage(EFI_HANDLE ImageHandle);

}  // namespace sim
