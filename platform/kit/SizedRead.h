// The two-step read of firmware services that report the size they need (GetVariable,
// GetLanguages, GetString): asked with size 0 first, then into a pool buffer of that size.
#pragma once
#include "platform/kit/Memory.h"
#include "platform/kit/Scope.h"
#include "platform/kit/String.h"

// Read(UINTN *Size, VOID *Buffer) calls the service. Answers a pool buffer holding what the
// second call gave, followed by TerminatorSize zero bytes, so that text from the firmware is
// terminated even when it was not; its size in *Size. NULL when either call fails or there is
// no memory.
template <typename READ>
VOID *ReadIntoPool(READ Read, UINTN TerminatorSize, UINTN *Size) {
  *Size = 0;
  UINTN Needed = 0;
  EFI_STATUS Status = Read(&Needed, NULL);
  if (Status == EFI_SUCCESS) {
    Needed = 0;
  } else if (Status != EFI_BUFFER_TOO_SMALL || Needed > MAX_UINTN - TerminatorSize) {
    return NULL;
  }
  PoolPointer<UINT8> Buffer(static_cast<UINT8 *>(AllocatePool(Needed + TerminatorSize)));
  if (!Buffer) {
    return NULL;
  }
  UINTN Got = Needed;
  if (Needed > 0 && (EFI_ERROR(Read(&Got, Buffer.Get())) || Got > Needed)) {
    return NULL;
  }
  ZeroMem(Buffer.Get() + Got, TerminatorSize);
  *Size = Got;
  return Buffer.Release();
}
