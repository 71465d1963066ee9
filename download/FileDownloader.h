// One file over HTTP or HTTPS into the FileBuffer of its registry record, through the
// firmware's HTTP protocol on the configured network interface, with the progress dialog,
// the resume of a partial download and the F6 cancel.
#pragma once
#include "download/DownloadFileData.h"

// Fetches DownloadUrl + Filename of the record; with Resume the bytes from Downloaded on. The
// recovery image of a build with several connections is fetched in parts when the server
// honours Range and the file is large enough (download/PartedDownload.h), and a resume then
// continues every part; every other file, and every file with one connection, takes one.
// EFI_SUCCESS with the whole file in FileBuffer (DownloadCompleted TRUE); otherwise an error
// with *FailureCode set, and *HttpStatus set once an answer was seen. The record stays with
// what was received.
EFI_STATUS FileDownloader(DOWNLOAD_FILE_DATA *DownloadFileData, BOOLEAN Resume, UINT32 *FailureCode,
                          UINT32 *HttpStatus);
