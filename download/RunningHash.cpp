#include "download/RunningHash.h"

#include "base/DebugLog.h"
#include "base/TracedFree.h"
#include "platform/kit/Crypto.h"
#include "platform/kit/Memory.h"

// One pool block: the bytes it covers, then the library's SHA-256 context.
struct RUNNING_HASH {
  CONST VOID *Buffer;  // the FileBuffer it was started for
  UINTN Length;        // bytes of it hashed, from byte 0

  VOID *Context() { return this + 1; }
  CONST VOID *Context() const { return this + 1; }
};

VOID DropRunningHash(DOWNLOAD_FILE_DATA *Record, CONST CHAR16 *Owner) {
  FreeTraced(Owner, Record->RunningHash);
  Record->RunningHash = NULL;
}

VOID StartRunningHash(DOWNLOAD_FILE_DATA *Record) {
  DropRunningHash(Record, RUNNING_HASH_OWNER);
  if (!Record->HashWhileStoring || Record->FileBuffer == NULL) {
    return;
  }
  RUNNING_HASH *Hash = static_cast<RUNNING_HASH *>(AllocateZeroPool(sizeof(RUNNING_HASH) + Sha256GetContextSize()));
  TraceAllocate(RUNNING_HASH_OWNER, Hash);
  if (Hash == NULL) {
    return;
  }
  Hash->Buffer = Record->FileBuffer;
  Sha256Init(Hash->Context());
  Record->RunningHash = Hash;
}

VOID ExtendRunningHash(DOWNLOAD_FILE_DATA *Record, UINTN Offset, UINTN Length) {
  RUNNING_HASH *Hash = Record->RunningHash;
  if (Hash == NULL) {
    return;
  }
  // Anything but the bytes right after the prefix, in the buffer it was started for, breaks it.
  if (Hash->Buffer != Record->FileBuffer || Offset != Hash->Length || Offset > Record->ContentLength ||
      Length > Record->ContentLength - Offset ||
      !Sha256Update(Hash->Context(), static_cast<CONST UINT8 *>(Record->FileBuffer) + Offset, Length)) {
    DropRunningHash(Record, RUNNING_HASH_OWNER);
    return;
  }
  Hash->Length += Length;
}

CONST VOID *RunningHashPrefix(CONST DOWNLOAD_FILE_DATA *Record, UINTN *Length) {
  CONST RUNNING_HASH *Hash = Record->RunningHash;
  if (Hash == NULL || Record->FileBuffer == NULL || Hash->Buffer != Record->FileBuffer ||
      Hash->Length > Record->ContentLength) {
    return NULL;
  }
  *Length = Hash->Length;
  return Hash->Context();
}
