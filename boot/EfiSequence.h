// Download and run: an EFI application fetched into memory (or the copy kept from earlier in
// this run) and started with its command line.
#pragma once
#include "platform/Uefi.h"

// DownloadUrl, Filename and Host are kept by the registry record as given (not copied);
// Arguments become the started image's load options, NULL for none. EFI_SUCCESS when the
// application ran and returned success or EFI_NOT_FOUND.
EFI_STATUS RunEFISequence2(CONST CHAR16 *DownloadUrl, CONST CHAR16 *Filename, CONST CHAR8 *Host,
                           CONST CHAR16 *Arguments, UINT32 *FailureCode, UINT32 *HttpStatus);
