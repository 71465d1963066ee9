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
  Parts->Total = Record->ContentLength;
  Parts->Count = Count;
  UINTN Size = Record->ContentLength / Count;
  for (UINTN Index = 0; Index < Count; Index++) {
    Parts->Part[Index].First = Index * Size;
    Parts->Part[Index].Last = Index + 1 == Count ? Record->ContentLength - 1 : (Index + 1) * Size - 1;
  }
  Parts->Part[0].Stored = Record->Downloaded;
  Record->Parts = Parts;
  return Parts;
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
  for (UINTN Index = 0; Index < Parts->Count; Index++) {
    if (!DownloadPartWhole(&Parts->Part[Index])) {
      return DownloadPartNext(&Parts->Part[Index]);
    }
  }
  return Parts->Total;
}
