// The download of an application under the retry dialog of the EFI application sequence.
#pragma once
#include "download/DownloadFileData.h"

// Downloads the record's file from byte 0 until it is whole or the user gives up: after each
// failure the HTTP status and the retry prompt are shown, R tries again and Esc answers the
// downloader's status (the record stays as the downloader left it).
EFI_STATUS DownloadApplication(DOWNLOAD_FILE_DATA *ExecutableFile, UINT32 *FailureCode, UINT32 *HttpStatus);
