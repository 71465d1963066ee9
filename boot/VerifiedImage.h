// The gate between a downloaded recovery image and its RAM disk: the image record's Verified
// mark, which only a passing signature check sets.
#pragma once
#include "download/DownloadFileData.h"

// Checks Signature's bytes against the whole of Image (every byte arrived), as VerifySignature
// does, and marks Image verified when, and only when, the check passes; any other result takes
// the mark away. An image that is not whole is EFI_SECURITY_VIOLATION without a check.
EFI_STATUS VerifyImageRecord(CONST DOWNLOAD_FILE_DATA *Signature, DOWNLOAD_FILE_DATA *Image);
