// The recovery's first download: the signature file of the image, which is small and always
// fetched whole from byte 0.
#pragma once
#include "download/DownloadFileData.h"

// *SignatureFile becomes the record of Filename, completed from an earlier pass of this run or
// downloaded now; after a failure R downloads it again at once. FALSE when the run ends
// instead (no record could be made, or Esc), with *Status.
BOOLEAN FetchSignatureFile(CONST CHAR16 *Filename, DOWNLOAD_FILE_DATA **SignatureFile, UINT32 *FailureCode,
                           UINT32 *HttpStatus, EFI_STATUS *Status);
