// The device path that names an image loaded from a memory buffer: one memory-mapped node over
// the buffer, then the end of the path.
#pragma once
#include "platform/Uefi.h"

#pragma pack(push, 1)
typedef struct {
  MEMMAP_DEVICE_PATH Buffer;
  EFI_DEVICE_PATH_PROTOCOL End;
} MEMORY_BUFFER_DEVICE_PATH;
#pragma pack(pop)

// Size bytes at Buffer, as reserved memory (EfiReservedMemoryType).
VOID BuildMemoryBufferDevicePath(MEMORY_BUFFER_DEVICE_PATH *Path, CONST VOID *Buffer, UINTN Size);
