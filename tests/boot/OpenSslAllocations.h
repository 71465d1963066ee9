// libcrypto's own heap in the host build, watched: every allocation is counted, the blocks
// still held are known, and a chosen allocation can be made to fail. Installed before main,
// ahead of libcrypto's first allocation (after that, libcrypto refuses new functions).
#pragma once

#include <cstdint>

namespace test {

struct OpenSslAllocations {
  // Whether the functions were installed; the tests that need them check it.
  static bool Installed();
  static uint64_t Count();  // attempts so far, failed ones included
  static int64_t Held();    // blocks allocated and not yet freed
  // The Nth allocation from now fails (1: the next one); 0 disarms.
  static void FailNth(uint64_t N);
};

}  // namespace test
