// The ranged parts a file is fetched in over several connections at once: a part for each
// connection, where it begins and ends and how many of its bytes are stored, and the first
// byte no part has asked for yet. A large file is asked for in ranges one after another, in
// order, each connection taking the next range once its part is whole, so that the bytes
// stored without a gap from byte 0 (the running hash's) stay close behind the download. The
// record owns them from the cut until its buffer is restarted or released, so that a resume
// continues each part from its own last byte.
#pragma once
#include "download/DownloadConnections.h"
#include "download/DownloadFileData.h"

// A file shorter than this for each connection stays on one.
#define DOWNLOAD_PART_MINIMUM_BYTES 1048576
// The bytes the parts ask for at once: a file larger than this is asked for in ranges of this
// much over the number of connections (a file this size or smaller in one range each).
#define DOWNLOAD_PARTS_AHEAD_BYTES 16777216

typedef struct {
  UINTN First;   // its first byte
  UINTN Last;    // its last byte
  UINTN Stored;  // bytes of it in FileBuffer, from First on
} DOWNLOAD_PART;

struct DOWNLOAD_PARTS {
  CONST VOID *Buffer;  // the FileBuffer they were cut for
  UINTN Total;         // its ContentLength then
  UINTN Count;
  UINTN RangeBytes;    // the length of a range (the file's last one takes the rest)
  UINTN Unasked;       // the first byte of the ranges no part has taken yet; Total at the end
  UINTN Taken;         // the ranges handed out so far
  DOWNLOAD_PART Part[DOWNLOAD_CONNECTIONS_MAX];
};

// The trace name of the parts while the downloader keeps them.
constexpr const CHAR16 *DOWNLOAD_PARTS_OWNER = u"FileDownloader() DownloadFileData->Parts";

// Whether a file of Length bytes is worth cutting into Count parts.
BOOLEAN WorthDownloadParts(UINTN Length, UINTN Count);

// Cuts the record's ContentLength bytes into ranges and gives the first Count of them to the
// parts; the first holds the Downloaded bytes stored already. NULL, with nothing kept, when
// the pool has no room.
DOWNLOAD_PARTS *CutDownloadParts(DOWNLOAD_FILE_DATA *Record, UINTN Count);

// The record's parts when they are those of its buffer and length as they stand, else NULL.
DOWNLOAD_PARTS *RecordDownloadParts(CONST DOWNLOAD_FILE_DATA *Record);

// Sets Parts up for a file of Total bytes fetched in Count parts, no range taken yet: the
// length of a range, Total over Count but at most DOWNLOAD_PARTS_AHEAD_BYTES over Count.
VOID LayOutDownloadRanges(DOWNLOAD_PARTS *Parts, UINTN Total, UINTN Count);

// Gives Part, whole, the next range no part has taken; FALSE when none is left. The ranges
// after the first Count shrink towards the end (down to DOWNLOAD_PART_MINIMUM_BYTES) so that
// the parts come whole at about the same time instead of one carrying a long last range alone.
BOOLEAN TakeNextDownloadRange(DOWNLOAD_PARTS *Parts, DOWNLOAD_PART *Part);

// Frees the record's parts (if any) with Owner's trace line.
VOID DropDownloadParts(DOWNLOAD_FILE_DATA *Record, CONST CHAR16 *Owner);

inline UINTN DownloadPartLength(CONST DOWNLOAD_PART *Part) { return Part->Last - Part->First + 1; }
inline BOOLEAN DownloadPartWhole(CONST DOWNLOAD_PART *Part) { return Part->Stored == DownloadPartLength(Part); }
// The byte the part continues from.
inline UINTN DownloadPartNext(CONST DOWNLOAD_PART *Part) { return Part->First + Part->Stored; }

// The bytes stored from byte 0 without a gap: up to the first byte a part not whole still
// waits for, or to the ranges not asked for yet.
UINTN DownloadPartsPrefix(CONST DOWNLOAD_PARTS *Parts);
