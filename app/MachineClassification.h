// The parts of the classification that its callers and tests reach besides the check itself.
#pragma once
#include "platform/Uefi.h"

// Turns 'a' to 'z' into 'A' to 'Z' in place and leaves every other character.
// EFI_INVALID_PARAMETER: String is NULL.
EFI_STATUS ConvertStrToUpperCaseAscii16(CHAR16 *String);
