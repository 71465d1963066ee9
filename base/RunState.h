// What the run shares across the layers: the application's image handle and the option
// chosen at the menu.
#pragma once
#include "platform/Uefi.h"

// The application's image handle, the parent of every image the flows load.
extern EFI_HANDLE gAppImageHandle;

// The option codes the menu answers.
enum : UINT32 {
  BOOT_OPTION_RECOVERY_WIRED = 1,
  BOOT_OPTION_VDI = 2,
  BOOT_OPTION_FIELD_SERVICE = 3,
  BOOT_OPTION_FIRMWARE_UPDATE = 4,
  BOOT_OPTION_LICENSE = 5,
  BOOT_OPTION_NOTICES = 6,
  BOOT_OPTION_EXIT = 7,
  BOOT_OPTION_RECOVERY_WIRELESS = 8,
};

// The option code the menu returned last.
extern UINT32 gSelectedBootOption;
