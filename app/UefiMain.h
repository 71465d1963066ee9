// The application's start-up, menu loop and exit path.
#pragma once
#include "platform/Uefi.h"

// The application's image handle, the parent of every image the flows load.
extern EFI_HANDLE gAppImageHandle;
// The option code the menu returned last.
extern UINT32 gSelectedBootOption;

// Returns only EFI_OUT_OF_RESOURCES, when the download registry cannot be created; every
// other run ends in a cold reset.
EFI_STATUS UefiMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
