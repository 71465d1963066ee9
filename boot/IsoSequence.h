// Cloud recovery: a signed recovery image downloaded with its signature, verified, and booted
// from a RAM disk.
#pragma once
#include "platform/Uefi.h"

// Returns when the recovery did not take the machine over (the user gave up, a step failed,
// or the loader came back); both downloads are released on every path.
EFI_STATUS RunISOBootSequence2(CONST CHAR16 *SignatureFileName, CONST CHAR16 *ImageFileName, UINT32 *FailureCode,
                               UINT32 *HttpStatus);
