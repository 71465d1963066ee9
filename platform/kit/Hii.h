// The HII functions of the firmware development kit that the menu's strings use.
#pragma once
#include "platform/uefi/Hii.h"

typedef UINT16 EFI_STRING_ID;

// Registers a package list named PackageListGuid with the firmware's HII database, for the
// driver handle DeviceHandle. The variable arguments are package blocks, each a UINT32
// giving the block's length in bytes (the four bytes included) followed by packages, ended
// by NULL. Returns the new list's handle, or NULL.
EFI_HII_HANDLE HiiAddPackages(const EFI_GUID *PackageListGuid, EFI_HANDLE DeviceHandle, ...);

// Removes a package list; NULL is ignored.
VOID HiiRemovePackages(EFI_HII_HANDLE HiiHandle);

// A pool copy of string StringId of the list, which the caller frees, or NULL. Language NULL:
// the best of the list's languages for the platform language ("PlatformLang").
CHAR16 *HiiGetString(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID StringId, const CHAR8 *Language);
