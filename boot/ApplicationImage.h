// The downloaded application as an image of the firmware: loaded from its buffer by LoadImage
// and given its command line.
#pragma once
#include "download/DownloadFileData.h"

// LoadImage of the record's FileBuffer (Downloaded bytes) under the memory device path of the
// buffer, with the application as parent. On an error *ImageHandle is NULL: an image that the
// firmware loaded but refused (Secure Boot) is unloaded again.
EFI_STATUS LoadApplicationImage(CONST DOWNLOAD_FILE_DATA *ExecutableFile, EFI_HANDLE *ImageHandle);

// Arguments (kept, not copied) become the loaded image's load options, terminator included.
// When its loaded image protocol cannot be opened the image starts without options.
VOID SetApplicationLoadOptions(EFI_HANDLE ImageHandle, CONST CHAR16 *Arguments);
