// The headers of a download's answer: the one it uses, Content-Length, and their release.
#pragma once
#include "download/DownloadFileData.h"
#include "platform/uefi/Http.h"

// Reads the headers of Message in order, logging each. Content-Length (any letter case) sets
// the record's ContentLength, except when resuming, where it is the remaining length and only
// logged. A value that does not parse fails with failure code 0 and the parse status, unless
// resuming. No Content-Length leaves ContentLength as it was.
EFI_STATUS ReadResponseHeaders(CONST EFI_HTTP_MESSAGE *Message, BOOLEAN Resume, DOWNLOAD_FILE_DATA *Record,
                               UINT32 *FailureCode);

// Frees the header array the firmware allocated for Message, with every name and value in
// it, and empties the message's list.
VOID FreeResponseHeaders(EFI_HTTP_MESSAGE *Message);
