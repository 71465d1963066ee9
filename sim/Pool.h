// The pool allocator of the simulated machine: every allocation is recorded until it is
// freed, so that a test can see leaks; a chosen allocation can be made to fail.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Uefi.h"

namespace sim {

struct AllocationRecord {
  void *Address;
  size_t Size;
  uint64_t Sequence;  // 1 for the first allocation since power-on
  EFI_MEMORY_TYPE Type;
};

class Pool {
 public:
  // The Nth allocation from now fails with EFI_OUT_OF_RESOURCES (1: the next one); 0 disarms.
  void FailNthAllocation(uint64_t N);
  void FailEveryAllocation(bool Fail);
  uint64_t AllocationCount() const;  // attempts since power-on, failed ones included
  uint64_t FailedCount() const;
  std::vector<AllocationRecord> Live() const;
  size_t LiveBytes() const;
  // Misuse seen: a free of an address that is not a live allocation, a double free.
  const std::vector<std::string> &Errors() const;

  // Used by the simulated services themselves for memory they hand to the application.
  EFI_STATUS Allocate(EFI_MEMORY_TYPE Type, UINTN Size, VOID **Buffer);
  EFI_STATUS Free(VOID *Buffer);

  Pool();
  ~Pool();
  struct State;

 private:
  State *state_;
};

}  // namespace sim
