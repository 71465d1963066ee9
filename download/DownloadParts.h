// The ranged parts a file is cut into when it is fetched over several connections at once:
// where each begins and ends and how many of its bytes are stored. The record owns them from
// the cut until its buffer is restarted or released, so that a resume continues each part
// from its own last byte.
#pragma once
#include "download/DownloadConnections.h"
#include "download/DownloadFileData.h"

// A file shorter than this for each connection stays on one.
#define DOWNLOAD_PART_MINIMUM_BYTES 1048576

typedef struct {
  UINTN First;   // its first byte
  UINTN Last;    // its last byte
  UINTN Stored;  // bytes of it in FileBuffer, from First on
} DOWNLOAD_PART;

struct DOWNLOAD_PARTS {
  CONST VOID *Buffer;  // the FileBuffer they were cut for
  UINTN Total;         // its ContentLength then
  UINTN Count;
  DOWNLOAD_PART Part[DOWNLOAD_CONNECTIONS_MAX];
};

// The trace name of the parts while the downloader keeps them.
constexpr const CHAR16 *DOWNLOAD_PARTS_OWNER = u"FileDownloader() DownloadFileData->Parts";

// Whether a file of Length bytes is worth cutting into Count parts.
BOOLEAN WorthDownloadParts(UINTN Length, UINTN Count);

// Cuts the record's ContentLength bytes into Count parts of even size (the last takes the rest);
// the first holds the Downloaded bytes stored already. NULL, with nothing kept, when the pool
// has no room.
DOWNLOAD_PARTS *CutDownloadParts(DOWNLOAD_FILE_DATA *Record, UINTN Count);

// The record's parts when they are those of its buffer and length as they stand, else NULL.
DOWNLOAD_PARTS *RecordDownloadParts(CONST DOWNLOAD_FILE_DATA *Record);

// Frees the record's parts (if any) with Owner's trace line.
VOID DropDownloadParts(DOWNLOAD_FILE_DATA *Record, CONST CHAR16 *Owner);

inline UINTN DownloadPartLength(CONST DOWNLOAD_PART *Part) { return Part->Last - Part->First + 1; }
inline BOOLEAN DownloadPartWhole(CONST DOWNLOAD_PART *Part) { return Part->Stored == DownloadPartLength(Part); }
// The byte the part continues from.
inline UINTN DownloadPartNext(CONST DOWNLOAD_PART *Part) { return Part->First + Part->Stored; }

// The bytes stored from byte 0 without a gap: the whole parts in front, then what the first
// part not whole holds.
UINTN DownloadPartsPrefix(CONST DOWNLOAD_PARTS *Parts);
