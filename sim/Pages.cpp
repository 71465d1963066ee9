/*
 * Hands out page-aligned host memory by address and remembers the page count of each block under
 * its start. Allocate enters a block in the map after its last check has passed, Free takes back a
 * block only as a whole, and ReleaseAll, which the destructor also runs, returns what is left to
 * the host.
 */
#include "sim/Pages.h"

#include <cstdlib>
#include <cstring>

#include "sim/Pool.h"

namespace sim {

Pages::~Pages() { ReleaseAll(); }

EFI_STATUS Pages::Allocate(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType, UINTN Count,
                           EFI_PHYSICAL_ADDRESS *Memory) {
  if (Memory == nullptr || static_cast<UINT32>(Type) >= MaxAllocateType || !Pool::ValidType(MemoryType) || Count == 0) {
    return EFI_INVALID_PARAMETER;
  }
  if (Type == AllocateAddress) return EFI_NOT_FOUND;
  void *Block = std::aligned_alloc(EFI_PAGE_SIZE, Count * EFI_PAGE_SIZE);
  if (Block == nullptr) return EFI_OUT_OF_RESOURCES;
  auto Address = reinterpret_cast<EFI_PHYSICAL_ADDRESS>(Block);
  // *Memory is the limit on the way in and the address on the way out. The block's last byte is
  // compared: one page at 0x10000 ends at 0x10FFF, so a limit of 0x10FFF passes and 0x10FFE fails.
  if (Type == AllocateMaxAddress && Address + Count * EFI_PAGE_SIZE - 1 > *Memory) {
    std::free(Block);
    return EFI_OUT_OF_RESOURCES;
  }
  std::memset(Block, 0xAF, Count * EFI_PAGE_SIZE);
  live_[Address] = Count;
  *Memory = Address;
  return EFI_SUCCESS;
}

EFI_STATUS Pages::Free(EFI_PHYSICAL_ADDRESS Memory, UINTN Count) {
  if (Memory % EFI_PAGE_SIZE != 0) return EFI_INVALID_PARAMETER;
  auto Found = live_.find(Memory);
  // The count must match the allocation, so part of a block cannot be freed.
  if (Found == live_.end() || Found->second != Count) return EFI_NOT_FOUND;
  std::free(reinterpret_cast<void *>(Memory));
  live_.erase(Found);
  return EFI_SUCCESS;
}

void Pages::ReleaseAll() {
  for (const auto &Entry : live_) std::free(reinterpret_cast<void *>(Entry.first));
  live_.clear();
}

}  // namespace sim
