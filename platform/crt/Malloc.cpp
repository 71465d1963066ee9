// malloc, realloc and free of the firmware image over the firmware's pool. Each block starts
// with a header holding its size, which realloc needs to copy the contents.
#include <stdlib.h>

#include "platform/kit/Memory.h"

namespace {

// 16 bytes keep the payload at the pool's alignment.
struct alignas(16) BlockHeader {
  size_t Size;
};

BlockHeader *HeaderOf(void *Buffer) { return static_cast<BlockHeader *>(Buffer) - 1; }

}  // namespace

extern "C" void *malloc(size_t Size) {
  if (Size > ~static_cast<size_t>(0) - sizeof(BlockHeader)) {
    return NULL;
  }
  BlockHeader *Header = static_cast<BlockHeader *>(AllocatePool(sizeof(BlockHeader) + Size));
  if (Header == NULL) {
    return NULL;
  }
  Header->Size = Size;
  return Header + 1;
}

extern "C" void free(void *Buffer) {
  if (Buffer != NULL) {
    FreePool(HeaderOf(Buffer));
  }
}

extern "C" void *realloc(void *Buffer, size_t Size) {
  if (Buffer == NULL) {
    return malloc(Size);
  }
  if (Size == 0) {
    free(Buffer);
    return NULL;
  }
  size_t OldSize = HeaderOf(Buffer)->Size;
  if (Size <= OldSize) {
    HeaderOf(Buffer)->Size = Size;
    return Buffer;
  }
  void *Grown = malloc(Size);
  if (Grown != NULL) {
    CopyMem(Grown, Buffer, OldSize);
    free(Buffer);
  }
  return Grown;
}
