// The machine classification of the start-up: what this machine is offered, kept in the
// flags of base/MachineMode.h.
#pragma once
#include "platform/Uefi.h"

// Sets the three machine-mode flags from the BIOS version of the SMBIOS type 0 structure.
// An error status: the tables or the string could not be read, and no flag is set.
EFI_STATUS Smbios_CheckVendorAndBiosStrings();

// Sets gPriorBootDetected from the maker's prior-boot protocol; FALSE when it is absent or fails.
VOID DetectPriorBoot();

// Turns 'a' to 'z' into 'A' to 'Z' in place and leaves every other character.
// EFI_INVALID_PARAMETER: String is NULL.
EFI_STATUS ConvertStrToUpperCaseAscii16(CHAR16 *String);
