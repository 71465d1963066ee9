// The check of an answer's Content-Range against the bytes that were asked for, before any
// byte of it is stored.
#pragma once
#include "download/DownloadFileData.h"
#include "platform/uefi/Http.h"

// An answer to "Range: bytes=N-" must hold the file from N to its end: Content-Range
// "bytes N-(T-1)/T", with T the length known already when resuming (the record's
// ContentLength), else the answer's own Content-Length. A 206 must carry one such header; an
// answer taken from byte 0 (200, 100, 202) may carry none, but one it carries must say the
// same. A Content-Range that says anything else, says it twice or cannot be read fails with
// failure code 1 and EFI_ABORTED, logged; the record is not touched either way.
EFI_STATUS CheckAnswerRange(CONST EFI_HTTP_MESSAGE *Message, BOOLEAN Partial, BOOLEAN Resume,
                            CONST DOWNLOAD_FILE_DATA *Record, UINT32 *FailureCode);

// An answer to "Range: bytes=First-Last" of a file of Total bytes must carry one Content-Range
// "bytes First-Last/Total" and, when it carries a Content-Length, Last - First + 1 there;
// anything else fails the same way.
EFI_STATUS CheckPartAnswerRange(CONST EFI_HTTP_MESSAGE *Message, UINTN First, UINTN Last, UINTN Total,
                                UINT32 *FailureCode);
