/*
 * Wraps the pool calls of the boot services and the compiler's memory built-ins. The zeroing and
 * copying allocators go through AllocatePool, so its NULL on failure passes through them, and
 * FreePool takes back what they return.
 */
#include "platform/kit/Memory.h"

#include "platform/Firmware.h"

VOID *AllocatePool(UINTN AllocationSize) {
  if (gBS == NULL) {
    return NULL;
  }
  VOID *Buffer = NULL;
  if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, AllocationSize, &Buffer))) {
    return NULL;
  }
  return Buffer;
}

VOID *AllocateZeroPool(UINTN AllocationSize) {
  VOID *Buffer = AllocatePool(AllocationSize);
  // ZeroMem returns the buffer it was given, so the result is the new allocation.
  return Buffer == NULL ? NULL : ZeroMem(Buffer, AllocationSize);
}

VOID *AllocateCopyPool(UINTN AllocationSize, const VOID *Buffer) {
  if (Buffer == NULL) {
    return NULL;
  }
  VOID *Copy = AllocatePool(AllocationSize);
  return Copy == NULL ? NULL : CopyMem(Copy, Buffer, AllocationSize);
}

VOID FreePool(VOID *Buffer) {
  if (Buffer != NULL && gBS != NULL) {
    gBS->FreePool(Buffer);
  }
}

VOID *CopyMem(VOID *Destination, const VOID *Source, UINTN Length) {
  if (Length != 0 && Destination != Source) {
    __builtin_memmove(Destination, Source, Length);
  }
  return Destination;
}

VOID *SetMem(VOID *Buffer, UINTN Length, UINT8 Value) {
  if (Length != 0) {
    __builtin_memset(Buffer, Value, Length);
  }
  return Buffer;
}

VOID *ZeroMem(VOID *Buffer, UINTN Length) { return SetMem(Buffer, Length, 0); }

INTN CompareMem(const VOID *DestinationBuffer, const VOID *SourceBuffer, UINTN Length) {
  // With Length 0 neither buffer is read, so the pointers do not matter then.
  if (Length == 0 || DestinationBuffer == SourceBuffer) {
    return 0;
  }
  return __builtin_memcmp(DestinationBuffer, SourceBuffer, Length);
}

BOOLEAN CompareGuid(const EFI_GUID *Guid1, const EFI_GUID *Guid2) {
  return CompareMem(Guid1, Guid2, sizeof(EFI_GUID)) == 0;
}
