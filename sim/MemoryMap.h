// The memory map GetMemoryMap reports: regions of a small Arm virtual machine unless a test
// sets others, the descriptor size real firmware uses (larger than the structure), and a
// map that grows when the pool takes new pages for the buffer the caller allocates for it.
#pragma once

#include <vector>

#include "sim/Machine.h"

namespace sim {

class MemoryMap {
 public:
  MemoryMap();

  void Set(std::vector<MemoryRegion> Regions, UINTN DescriptorSize);
  void SetGrowth(UINTN Descriptors) { growth_ = Descriptors; }
  const std::vector<MemoryRegion> &Regions() const { return regions_; }

  EFI_STATUS Get(UINTN *MemoryMapSize, EFI_MEMORY_DESCRIPTOR *Map, UINTN *MapKey, UINTN *DescriptorSize,
                 UINT32 *DescriptorVersion);
  // A pool allocation of the application: after an EFI_BUFFER_TOO_SMALL answer the map gains
  // the growth descriptors.
  void ApplicationAllocated();

  static std::vector<MemoryRegion> SmallVirtualMachine();

 private:
  void Grow(UINTN Descriptors);

  std::vector<MemoryRegion> regions_;
  UINTN descriptorSize_ = 48;
  UINTN key_ = 1;
  UINTN growth_ = 0;
  bool growthArmed_ = false;
};

}  // namespace sim
