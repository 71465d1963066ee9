// The record of one file to download and the registry list that holds every such record for
// the life of the application.
#pragma once
#include "platform/Uefi.h"
#include "platform/kit/List.h"

// The kinds of file; they identify a record and decide nothing.
#define DOWNLOAD_FILE_TYPE_ISO_IMAGE 0
#define DOWNLOAD_FILE_TYPE_EFI_APPLICATION 1
#define DOWNLOAD_FILE_TYPE_SIGNATURE 2

struct RUNNING_HASH;    // download/RunningHash.h
struct DOWNLOAD_PARTS;  // download/DownloadParts.h

typedef struct {
  LIST_ENTRY Link;
  CONST CHAR16 *Filename;     // the registry key, appended to DownloadUrl; the caller's constant
  CONST CHAR16 *DownloadUrl;  // base URL ending in "/"; the caller's constant
  CONST CHAR8 *Host;          // for the "Host" request header; the caller's constant
  UINTN ContentLength;        // size of the whole file, 0 until a response from byte 0 gave it
  UINTN Downloaded;           // bytes in FileBuffer so far, the start of a resumed request
  BOOLEAN DownloadCompleted;  // Downloaded reached ContentLength: the file is whole
  VOID *FileBuffer;           // ContentLength bytes, owned by the record
  UINT8 *WritePointer;        // FileBuffer + Downloaded while receiving
  UINT32 FileType;            // DOWNLOAD_FILE_TYPE_*
  // A passing signature check over the ContentLength bytes of FileBuffer set it
  // (VerifyImageRecord), and no byte of the buffer was written since; only such an image may
  // be registered and booted.
  BOOLEAN Verified;
  // Set by the flow that wants the image hashed as it arrives (the recovery image): the
  // downloader then keeps RunningHash, the SHA-256 of the bytes stored so far, owned by the
  // record and released with its buffer (download/RunningHash.h).
  BOOLEAN HashWhileStoring;
  struct RUNNING_HASH *RunningHash;
  // The recovery image fetched over several connections: the ranged parts it is cut into,
  // each with the bytes it holds, so that a resume continues every part; owned by the record
  // and released with its buffer (download/DownloadParts.h). NULL for one connection.
  struct DOWNLOAD_PARTS *Parts;
  // The automatic retries a download in parts may still spend on parts cut short; the flow
  // that retries the download sets it before each call and takes back what is left.
  UINTN PartRetries;
} DOWNLOAD_FILE_DATA;

// The head of the registry: a record of its own named "ListHead" that no look-up matches and
// nothing releases. NULL until the start-up creates it.
extern DOWNLOAD_FILE_DATA *ListheadFileData;

// Room left in FileBuffer: a copy into it must never take more than this, so that it never
// passes ContentLength bytes.
inline UINTN DownloadFileRoomLeft(CONST DOWNLOAD_FILE_DATA *Record) {
  return Record->Downloaded < Record->ContentLength ? Record->ContentLength - Record->Downloaded : 0;
}
