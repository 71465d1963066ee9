/*
 * Logs the address before freeing the buffer; NULL leaves no trace line.
 */
#include "base/TracedFree.h"

#include "base/DebugLog.h"
#include "platform/kit/Memory.h"

VOID FreeTraced(const CHAR16 *Owner, VOID *Buffer) {
  if (Buffer == NULL) {
    return;
  }
  TraceFree(Owner, Buffer);
  FreePool(Buffer);
}
