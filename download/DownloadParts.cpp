/*
 * Splits a file into byte ranges and hands them out in ascending order to a fixed set of parts.
 * Unasked is the shared cursor: a hand-out begins there and moves it on, so ranges neither overlap
 * nor leave a gap. The cut hangs on the record with the buffer pointer and length it was made for,
 * and the look-up returns it just while both still match.
 */
#include "download/DownloadParts.h"

#include "base/DebugLog.h"
#include "base/TracedFree.h"
#include "platform/kit/Memory.h"

BOOLEAN WorthDownloadParts(UINTN Length, UINTN Count) {
  return Count > 1 && Count <= DOWNLOAD_CONNECTIONS_MAX && Length / Count >= DOWNLOAD_PART_MINIMUM_BYTES;
}

DOWNLOAD_PARTS *CutDownloadParts(DOWNLOAD_FILE_DATA *Record, UINTN Count) {
  DropDownloadParts(Record, DOWNLOAD_PARTS_OWNER);
  DOWNLOAD_PARTS *Parts = static_cast<DOWNLOAD_PARTS *>(AllocateZeroPool(sizeof(DOWNLOAD_PARTS)));
  TraceAllocate(DOWNLOAD_PARTS_OWNER, Parts);
  if (Parts == NULL) {
    return NULL;
  }
  Parts->Buffer = Record->FileBuffer;
  LayOutDownloadRanges(Parts, Record->ContentLength, Count);
  for (UINTN Index = 0; Index < Count; Index++) {
    TakeNextDownloadRange(Parts, &Parts->Part[Index]);
  }
  // The first range begins at byte 0, so the bytes already downloaded belong to it. This has to
  // follow the loop, because taking a range sets Stored to 0.
  Parts->Part[0].Stored = Record->Downloaded;
  Record->Parts = Parts;
  return Parts;
}

VOID LayOutDownloadRanges(DOWNLOAD_PARTS *Parts, UINTN Total, UINTN Count) {
  Parts->Total = Total;
  Parts->Count = Count;
  UINTN Even = Total / Count;
  UINTN Ahead = DOWNLOAD_PARTS_AHEAD_BYTES / Count;
  // With four connections, a 100 MiB file gives min(25, 4) = 4 MiB ranges, while an 8 MiB file
  // gives 2 MiB ranges.
  Parts->RangeBytes = Even < Ahead ? Even : Ahead;
  Parts->Unasked = 0;
  Parts->Taken = 0;
}

BOOLEAN TakeNextDownloadRange(DOWNLOAD_PARTS *Parts, DOWNLOAD_PART *Part) {
  if (Parts->Unasked >= Parts->Total) {
    return FALSE;
  }
  UINTN Left = Parts->Total - Parts->Unasked;
  UINTN Length = Parts->RangeBytes;
  UINTN Least = Parts->RangeBytes;
  if (Parts->Taken >= Parts->Count) {
    // For 40 MiB over four parts, ranges stay at 4 MiB until 28 MiB are handed out; then 12 MiB
    // are left and the share falls to 3 MiB.
    UINTN Share = Left / Parts->Count;
    Length = Share < Length ? Share : Length;
    Least = DOWNLOAD_PART_MINIMUM_BYTES;
    Length = Length < Least ? Least : Length;
  }
  // A rest shorter than a range goes with the last one.
  if (Left < Length + Least) {
    // Among the first Count ranges this also absorbs the division's remainder: three spare bytes
    // after four even ranges join the fourth.
    Length = Left;
  }
  Part->First = Parts->Unasked;
  Part->Last = Parts->Unasked + Length - 1;
  Part->Stored = 0;
  Parts->Unasked += Length;
  Parts->Taken++;
  return TRUE;
}

DOWNLOAD_PARTS *RecordDownloadParts(CONST DOWNLOAD_FILE_DATA *Record) {
  DOWNLOAD_PARTS *Parts = Record->Parts;
  if (Parts == NULL || Record->FileBuffer == NULL || Parts->Buffer != Record->FileBuffer ||
      Parts->Total != Record->ContentLength) {
    return NULL;
  }
  return Parts;
}

VOID DropDownloadParts(DOWNLOAD_FILE_DATA *Record, CONST CHAR16 *Owner) {
  FreeTraced(Owner, Record->Parts);
  Record->Parts = NULL;
}

UINTN DownloadPartsPrefix(CONST DOWNLOAD_PARTS *Parts) {
  UINTN Prefix = Parts->Unasked;
  for (UINTN Index = 0; Index < Parts->Count; Index++) {
    CONST DOWNLOAD_PART *Part = &Parts->Part[Index];
    // A whole part is skipped because its next byte is merely where another range begins, and
    // would hold the prefix back.
    if (!DownloadPartWhole(Part) && DownloadPartNext(Part) < Prefix) {
      Prefix = DownloadPartNext(Part);
    }
  }
  return Prefix;
}
