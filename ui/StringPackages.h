// The menu's texts: two HII string packages (en-US, fr-FR) built into the application,
// registered for one display of the menu and removed again.
#pragma once
#include "platform/kit/Hii.h"

// The registered package list, NULL while none is (or when registration failed).
extern EFI_HII_HANDLE gHiiHandle;
extern const EFI_GUID gAppPackageListGuid;

enum : EFI_STRING_ID {
  STR_LANGUAGE_NAME = 1,
  STR_MENU_TITLE = 2,
  STR_MENU_VERSION = 3,
  STR_MENU_KEYS = 4,
  STR_HELP_CUSTOMER_KEY = 5,
  STR_HELP_VDI = 6,
  STR_HELP_FIELD_SERVICE = 7,
  STR_HELP_FIRMWARE_UPDATE = 8,
  STR_HELP_LICENSE = 9,
  STR_ENTRY_RECOVERY_ETHERNET = 10,
  STR_ENTRY_RECOVERY_WIRELESS = 11,
  STR_ENTRY_VDI = 12,
  STR_ENTRY_FIELD_SERVICE = 13,
  STR_ENTRY_FIRMWARE_UPDATE = 14,
  STR_ENTRY_LICENSE = 15,
  STR_ENTRY_NOTICES = 16,
};

// gHiiHandle = HiiAddPackages(&gAppPackageListGuid, gAppImageHandle, the package block, NULL).
VOID RegisterStringPackages();
// Removes the registered list (the status is ignored) and clears gHiiHandle.
VOID RemoveStringPackages();
