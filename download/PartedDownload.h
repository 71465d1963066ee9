// The recovery image over several connections at once (the build setting
// CLOUD_DOWNLOAD_CONNECTIONS, download/DownloadConnections.h): the file cut into ranged parts,
// each fetched on a child of its own, the pieces stored at their offsets in the one
// FileBuffer, the progress and the running hash kept for the whole.
//
// Automatic retries: a part cut short (a failed call, a broken connection, a time-out, an
// answer that is not its range) is resumed from its own last byte on a new child after a
// pause of its own (the others go on), taking one retry from the record's PartRetries; the
// flow that retries the download lends it its own count and takes back what is left, so a
// server that keeps failing uses up the same five retries as one connection does. With none
// left the download fails with that part's failure code and HTTP status. A 416 fails it at
// once (code 7: the flow starts over from byte 0), F6 cancels every part (code 9), and an
// answer of the whole file to a part's request sets *RangeIgnored: every part stopped, the
// caller fetches the file again over one connection.
#pragma once
#include "download/DownloadSession.h"

// The clock's ticks a part cut short waits before it is asked for again: two seconds at least,
// as the download waits on one connection, while the other parts go on.
#define DOWNLOAD_PART_RETRY_PAUSE_TICKS 3

// After the first answer, a 206 to "bytes=0-" whose first piece is stored: the file is cut
// into DownloadConnections() parts, the first goes on with that answer, the others are asked
// for, and the download ends whole or failed.
EFI_STATUS DownloadRestInParts(DOWNLOAD_SESSION *Session, DOWNLOAD_FILE_DATA *Record, EFI_HANDLE NicHandle,
                               UINT32 *FailureCode, UINT32 *HttpStatus, BOOLEAN *RangeIgnored);

// A resume of a record whose parts an earlier call cut: each part not whole is asked for from
// its own last byte.
EFI_STATUS ResumeDownloadParts(DOWNLOAD_SESSION *Session, DOWNLOAD_FILE_DATA *Record, EFI_HANDLE NicHandle,
                               UINT32 *FailureCode, UINT32 *HttpStatus, BOOLEAN *RangeIgnored);
