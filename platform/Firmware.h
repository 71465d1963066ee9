// The firmware pointers cached by the image entry point. Every call into the firmware goes
// through them.
#pragma once
#include "platform/Uefi.h"

extern EFI_SYSTEM_TABLE *gST;
extern EFI_BOOT_SERVICES *gBS;
extern EFI_RUNTIME_SERVICES *gRT;
extern EFI_HANDLE gImageHandle;
// NULL when the firmware has no such protocol.
extern EFI_HII_STRING_PROTOCOL *gHiiString;
extern EFI_HII_DATABASE_PROTOCOL *gHiiDatabase;

// The entry point's first step: stores the table pointers and locates the two HII protocols.
VOID CacheFirmwarePointers(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
