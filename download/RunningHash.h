// The SHA-256 of an image kept while its pieces are stored, so that the signature check after
// the last byte has (next to) nothing left to hash. It covers bytes 0..Length-1 of the one
// FileBuffer it was started for, the contiguous prefix written so far; whatever breaks that
// prefix (a piece stored elsewhere, the buffer replaced or freed) drops it, and the check then
// hashes the buffer whole. Only records that ask for it (HashWhileStoring) keep one.
#pragma once
#include "download/DownloadFileData.h"

// The trace name of the hash while the downloader keeps it.
constexpr const CHAR16 *RUNNING_HASH_OWNER = u"FileDownloader() DownloadFileData->RunningHash";

// A hash from byte 0 of the record's FileBuffer, just allocated; any earlier one is freed
// first. None for a record that did not ask for one, nor without the memory for it (the check
// then hashes the buffer whole).
VOID StartRunningHash(DOWNLOAD_FILE_DATA *Record);

// Length bytes were just stored at byte Offset of FileBuffer: hashed when they continue the
// prefix, else the hash is dropped.
VOID ExtendRunningHash(DOWNLOAD_FILE_DATA *Record, UINTN Offset, UINTN Length);

// Frees the record's hash (if any) with Owner's trace line.
VOID DropRunningHash(DOWNLOAD_FILE_DATA *Record, CONST CHAR16 *Owner);

// The SHA-256 context of bytes 0..*Length-1 of the record's FileBuffer as it stands (never more
// than ContentLength), or NULL when there is none.
CONST VOID *RunningHashPrefix(CONST DOWNLOAD_FILE_DATA *Record, UINTN *Length);
