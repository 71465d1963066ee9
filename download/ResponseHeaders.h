// The headers of a download's answer: the one it uses, Content-Length, and their release.
#pragma once
#include "download/DownloadFileData.h"
#include "platform/uefi/Http.h"

// Reads the headers of Message in order, logging each. Content-Length (any letter case) sets
// the record's ContentLength, except when resuming, where it is the remaining length and only
// logged. A value that does not parse fails with failure code 0 and the parse status, unless
// resuming. An answer from byte 0 without Content-Length (a chunked body) fails with failure
// code 1 and EFI_BAD_BUFFER_SIZE: the file's length stays unknown (0).
EFI_STATUS ReadResponseHeaders(CONST EFI_HTTP_MESSAGE *Message, BOOLEAN Resume, DOWNLOAD_FILE_DATA *Record,
                               UINT32 *FailureCode);

// The value of the first header named Name (any letter case), NULL when there is none; Count
// gets the number of headers of that name.
CONST CHAR8 *FindResponseHeader(CONST EFI_HTTP_MESSAGE *Message, CONST CHAR8 *Name, UINTN *Count);

// Frees the header array the firmware allocated for Message, with every name and value in
// it, and empties the message's list.
VOID FreeResponseHeaders(EFI_HTTP_MESSAGE *Message);
