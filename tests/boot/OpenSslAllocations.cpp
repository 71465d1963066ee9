/*
 * Three replacements for libcrypto's malloc, realloc and free share one attempt counter and one
 * balance of held blocks; a namespace-scope initializer hands them over, relying on the counters
 * being constant-initialised before it runs.
 */
#include "tests/boot/OpenSslAllocations.h"

#include <openssl/crypto.h>

#include <cstdlib>

namespace test {
namespace {

uint64_t gCount = 0;
int64_t gHeld = 0;
uint64_t gFailAt = 0;  // the value of gCount whose allocation fails; 0: none

bool Fails() {
  gCount++;
  return gFailAt != 0 && gCount == gFailAt;
}

void *Allocate(size_t Size, const char *, int) {
  if (Fails()) return nullptr;
  void *Block = std::malloc(Size);
  if (Block != nullptr) gHeld++;
  return Block;
}

void Free(void *Block, const char *, int);

void *Reallocate(void *Block, size_t Size, const char *File, int Line) {
  if (Block == nullptr) return Allocate(Size, File, Line);
  if (Size == 0) {
    Free(Block, File, Line);
    return nullptr;
  }
  // The old block stays allocated after a failed resize, so gHeld is left alone.
  if (Fails()) return nullptr;
  return std::realloc(Block, Size);
}

void Free(void *Block, const char *, int) {
  if (Block != nullptr) gHeld--;
  std::free(Block);
}

const bool gInstalled = CRYPTO_set_mem_functions(Allocate, Reallocate, Free) == 1;

}  // namespace

bool OpenSslAllocations::Installed() { return gInstalled; }
uint64_t OpenSslAllocations::Count() { return gCount; }
int64_t OpenSslAllocations::Held() { return gHeld; }
// Stored as an absolute attempt: with gCount at 10, FailNth(2) fails attempt 12, once.
void OpenSslAllocations::FailNth(uint64_t N) { gFailAt = N == 0 ? 0 : gCount + N; }

}  // namespace test
