// A zeroed pool buffer owned by a scope, with the trace lines of the logging conventions: its
// "Allocate: " line when it is made, its "Free: " line when it is freed on the way out.
#pragma once
#include "base/DebugLog.h"
#include "platform/kit/Memory.h"
#include "base/TracedFree.h"

template <typename Type>
class TracedPool {
 public:
  // Owner names the buffer as the trace lines do: "Function() Variable".
  TracedPool(const CHAR16 *Owner, UINTN Size) : Owner_(Owner), Buffer_(static_cast<Type *>(AllocateZeroPool(Size))) {
    TraceAllocate(Owner_, Buffer_);
  }
  ~TracedPool() { FreeTraced(Owner_, Buffer_); }
  TracedPool(const TracedPool &) = delete;
  TracedPool &operator=(const TracedPool &) = delete;

  Type *Get() const { return Buffer_; }
  Type *operator->() const { return Buffer_; }
  explicit operator bool() const { return Buffer_ != NULL; }
  // Hands the buffer on; it is no longer freed here.
  Type *Release() {
    Type *Buffer = Buffer_;
    Buffer_ = NULL;
    return Buffer;
  }

 private:
  const CHAR16 *Owner_;
  Type *Buffer_;
};
