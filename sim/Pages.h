// Page allocations of the simulated machine: host memory aligned to pages, kept until freed
// or until the next power-on.
#pragma once

#include <cstddef>
#include <map>

#include "platform/Uefi.h"

namespace sim {

class Pages {
 public:
  Pages() = default;
  ~Pages();
  Pages(const Pages &) = delete;
  Pages &operator=(const Pages &) = delete;

  // AllocateAddress cannot be met in the host's address space: EFI_NOT_FOUND.
  EFI_STATUS Allocate(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType, UINTN Count, EFI_PHYSICAL_ADDRESS *Memory);
  EFI_STATUS Free(EFI_PHYSICAL_ADDRESS Memory, UINTN Count);
  size_t Live() const { return live_.size(); }
  void ReleaseAll();

 private:
  std::map<EFI_PHYSICAL_ADDRESS, UINTN> live_;  // address -> pages
};

}  // namespace sim
