// Before main and before the simulator starts its threads: every thread allocates from the one
// main heap, nothing goes to mmap, and freed memory is never given back to the kernel
// (bench::KeepHeapWarm).
#include <malloc.h>

namespace {

__attribute__((constructor)) void KeepOneHeap() {
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, -1);
}

}  // namespace
