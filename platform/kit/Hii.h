// The HII functions of the firmware development kit that the menu's strings use. Their own
// pool buffers are library memory: the debug log's allocation tracing does not cover them.
#pragma once
#include "platform/uefi/Hii.h"

// Registers a package list named PackageListGuid with the firmware's HII database, for the
// driver handle DeviceHandle. The variable arguments are package blocks, each a UINT32
// giving the block's length in bytes (the four bytes included) followed by packages, ended
// by NULL. Returns the new list's handle, or NULL.
EFI_HII_HANDLE HiiAddPackages(const EFI_GUID *PackageListGuid, EFI_HANDLE DeviceHandle, ...);

// Removes a package list; NULL is ignored.
VOID HiiRemovePackages(EFI_HII_HANDLE HiiHandle);

// A pool copy of string StringId of the list, which the caller frees, or NULL. The language
// is the best of the list's languages (GetBestLanguage) for Language, then the platform
// language ("PlatformLang"), then the list's first language; Language NULL: the platform
// language decides.
CHAR16 *HiiGetString(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID StringId, const CHAR8 *Language);
