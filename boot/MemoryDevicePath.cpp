/*
 * Fills in a two-node device path over a caller's buffer; nothing is allocated or copied.
 */
#include "boot/MemoryDevicePath.h"

#include "platform/kit/DevicePathNodes.h"

// 4 header bytes, 4 of memory type and two 8-byte addresses; padding would falsify the node
// length, by which readers find End.
static_assert(sizeof(MEMMAP_DEVICE_PATH) == 24, "the memory-mapped node is 24 bytes long");

VOID BuildMemoryBufferDevicePath(MEMORY_BUFFER_DEVICE_PATH *Path, CONST VOID *Buffer, UINTN Size) {
  Path->Buffer.Header.Type = HARDWARE_DEVICE_PATH;
  Path->Buffer.Header.SubType = HW_MEMMAP_DP;
  SetDevicePathNodeLength(&Path->Buffer.Header, sizeof(Path->Buffer));
  Path->Buffer.MemoryType = EfiReservedMemoryType;
  EFI_PHYSICAL_ADDRESS Start = reinterpret_cast<UINTN>(Buffer);
  Path->Buffer.StartingAddress = Start;
  Path->Buffer.EndingAddress = Start + Size;
  SetDevicePathEndNode(&Path->End);
}
