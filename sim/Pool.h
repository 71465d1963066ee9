// The pool allocator of the simulated machine: every allocation is recorded until it is
// freed, so that a test can see leaks; a chosen allocation can be made to fail. New memory
// is filled with 0xAF and freed memory with 0xDF, so that code that forgets to zero or keeps
// using a buffer shows.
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

// No allocation may be larger than the simulated machine's memory.
constexpr UINTN kMachineMemory = 8ULL << 30;

class Pool {
 public:
  // The Nth allocation from now fails with EFI_OUT_OF_RESOURCES (1: the next one); 0 disarms.
  void FailNthAllocation(uint64_t N);
  void FailEveryAllocation(bool Fail);
  uint64_t AllocationCount() const;  // attempts since power-on, failed ones included
  uint64_t FailedCount() const;
  std::vector<AllocationRecord> Live() const;  // in allocation order
  size_t LiveBytes() const;
  // The most bytes live at once since power-on or the last ResetPeak (which starts it again
  // from what is live now).
  size_t PeakBytes() const;
  void ResetPeak();
  // Misuse seen: a free of an address that is not a live allocation, a double free.
  const std::vector<std::string> &Errors() const;

  // Used by the simulated services themselves for memory they hand to the application.
  // EFI_INVALID_PARAMETER for a NULL Buffer or a type no pool holds; size 0 is valid.
  EFI_STATUS Allocate(EFI_MEMORY_TYPE Type, UINTN Size, VOID **Buffer);
  EFI_STATUS Free(VOID *Buffer);
  // Power-on: every live allocation is gone (the counters and armed failures stay).
  void ReleaseAll();
  bool IsLive(const VOID *Buffer) const;
  // TRUE when [Start, Start + Size) lies inside one live allocation.
  bool Covers(const VOID *Start, size_t Size) const;

  // The types a pool or page allocation may have.
  static bool ValidType(EFI_MEMORY_TYPE Type);

  Pool();
  ~Pool();
  Pool(const Pool &) = delete;
  Pool &operator=(const Pool &) = delete;
  struct State;

 private:
  State *state_;
};

}  // namespace sim
