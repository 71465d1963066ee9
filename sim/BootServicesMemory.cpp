// Memory services: pages, the memory map, the pool.
#include <cstring>

#include "sim/Services.h"

namespace sim {

namespace {

// Pages are kept by PageMemory and pool buffers by Memory, so a block has to go back through the
// service that matches the one it came from.
EFI_STATUS EFIAPI AllocatePages(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType, UINTN Pages,
                                EFI_PHYSICAL_ADDRESS *Memory) {
  return Active().PageMemory.Allocate(Type, MemoryType, Pages, Memory);
}

EFI_STATUS EFIAPI FreePages(EFI_PHYSICAL_ADDRESS Memory, UINTN Pages) {
  return Active().PageMemory.Free(Memory, Pages);
}

EFI_STATUS EFIAPI GetMemoryMap(UINTN *MemoryMapSize, EFI_MEMORY_DESCRIPTOR *MemoryMap, UINTN *MapKey,
                               UINTN *DescriptorSize, UINT32 *DescriptorVersion) {
  return Active().Map.Get(MemoryMapSize, MemoryMap, MapKey, DescriptorSize, DescriptorVersion);
}

EFI_STATUS EFIAPI AllocatePool(EFI_MEMORY_TYPE PoolType, UINTN Size, VOID **Buffer) {
  Machine::Impl &M = Active();
  EFI_STATUS Status = M.Memory.Allocate(PoolType, Size, Buffer);
  // The pool and the memory map are separate objects, so the map has to be told of an allocation.
  // A failed one is not reported.
  if (!EFI_ERROR(Status)) M.Map.ApplicationAllocated();
  return Status;
}

EFI_STATUS EFIAPI FreePool(VOID *Buffer) { return Active().Memory.Free(Buffer); }

VOID EFIAPI CopyMem(VOID *Destination, const VOID *Source, UINTN Length) {
  Active();
  // UEFI lets the two buffers of CopyMem overlap, which memmove handles and memcpy does not.
  std::memmove(Destination, Source, Length);
}

VOID EFIAPI SetMem(VOID *Buffer, UINTN Size, UINT8 Value) {
  Active();
  // UEFI passes the size before the value and memset takes them the other way round.
  std::memset(Buffer, Value, Size);
}

}  // namespace

void FillMemoryServices(EFI_BOOT_SERVICES &Table) {
  Table.AllocatePages = AllocatePages;
  Table.FreePages = FreePages;
  Table.GetMemoryMap = GetMemoryMap;
  Table.AllocatePool = AllocatePool;
  Table.FreePool = FreePool;
  Table.CopyMem = CopyMem;
  Table.SetMem = SetMem;
}

}  // namespace sim
