// Pool and memory helpers of the firmware development kit. The pool functions allocate
// boot-services data through the system table; AllocatePool answers NULL on failure.
#pragma once
#include "platform/uefi/Types.h"

VOID *AllocatePool(UINTN AllocationSize);
VOID *AllocateZeroPool(UINTN AllocationSize);
// A pool copy of Length bytes of Buffer, or NULL.
VOID *AllocateCopyPool(UINTN AllocationSize, const VOID *Buffer);
// NULL is ignored.
VOID FreePool(VOID *Buffer);

VOID *CopyMem(VOID *Destination, const VOID *Source, UINTN Length);  // overlapping buffers allowed
VOID *SetMem(VOID *Buffer, UINTN Length, UINT8 Value);
VOID *ZeroMem(VOID *Buffer, UINTN Length);
INTN CompareMem(const VOID *DestinationBuffer, const VOID *SourceBuffer, UINTN Length);
BOOLEAN CompareGuid(const EFI_GUID *Guid1, const EFI_GUID *Guid2);
