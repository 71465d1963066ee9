// A pool buffer owned by a scope, with the trace lines of the logging conventions: its
// "Allocate: " line when it is made (or handed over just made), its "Free: " line when it is
// freed on the way out. Each line names the buffer by its own text ("Function() Variable"): a
// buffer made by one function and freed by another is named after each. Owners declared in a
// scope free their buffers in the reverse order of their declarations.
#pragma once
#include "base/DebugLog.h"
#include "base/TracedFree.h"
#include "platform/kit/Memory.h"

// The names of a buffer in its two trace lines. Without an allocation text no "Allocate: "
// line is written by the owner: the buffer was traced where it was made, or is traced only
// when it is freed.
struct POOL_TRACE {
  const CHAR16 *Allocation;
  const CHAR16 *Free;
};

// The same name at both ends.
constexpr POOL_TRACE TracedAs(const CHAR16 *Owner) { return {Owner, Owner}; }
// Only the free is traced here.
constexpr POOL_TRACE FreeTracedAs(const CHAR16 *Owner) { return {NULL, Owner}; }

template <typename Type = VOID>
class TracedPool {
 public:
  // Owns nothing yet: Allocate, Adopt or OutPointer fill it.
  explicit TracedPool(POOL_TRACE Trace) : Trace_(Trace) {}
  // A zeroed buffer of Size bytes, allocated at once.
  TracedPool(POOL_TRACE Trace, UINTN Size) : Trace_(Trace) { Allocate(Size); }
  // Buffer, just made (NULL when that failed).
  TracedPool(POOL_TRACE Trace, Type *Buffer) : Trace_(Trace) { Adopt(Buffer); }
  ~TracedPool() { FreeTraced(Trace_.Free, Buffer_); }
  TracedPool(const TracedPool &) = delete;
  TracedPool &operator=(const TracedPool &) = delete;

  Type *Get() const { return Buffer_; }
  Type *operator->() const { return Buffer_; }
  explicit operator bool() const { return Buffer_ != NULL; }

  // Frees what is held and allocates a zeroed buffer of Size bytes; NULL when there is no memory.
  Type *Allocate(UINTN Size) { return Adopt(static_cast<Type *>(AllocateZeroPool(Size))); }
  // Frees what is held and takes Buffer, just made, with its allocation line.
  Type *Adopt(Type *Buffer) {
    FreeTraced(Trace_.Free, Buffer_);
    Buffer_ = Buffer;
    if (Trace_.Allocation != NULL) {
      TraceAllocate(Trace_.Allocation, Buffer_);
    }
    return Buffer_;
  }
  // For calls that return a pool buffer through a Type ** argument: frees what is held; the
  // buffer the call leaves is owned, with no allocation line.
  Type **OutPointer() {
    FreeTraced(Trace_.Free, Buffer_);
    Buffer_ = NULL;
    return &Buffer_;
  }
  // Frees what is held, with its trace line; the owner can allocate again.
  VOID Free() {
    FreeTraced(Trace_.Free, Buffer_);
    Buffer_ = NULL;
  }
  // Hands the buffer on; it is no longer freed here.
  Type *Release() {
    Type *Buffer = Buffer_;
    Buffer_ = NULL;
    return Buffer;
  }

 private:
  POOL_TRACE Trace_;
  Type *Buffer_ = NULL;
};
