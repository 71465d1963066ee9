// Scope guards: whatever a scope acquires from the firmware is given back on every way out.
#pragma once
#include "platform/kit/Memory.h"

// Runs Action when the scope ends, unless dismissed.
template <typename ActionType>
class ScopeExit {
 public:
  explicit ScopeExit(ActionType Action) : Action_(Action) {}
  ~ScopeExit() {
    if (Active_) {
      Action_();
    }
  }
  VOID Dismiss() { Active_ = FALSE; }
  ScopeExit(const ScopeExit &) = delete;
  ScopeExit &operator=(const ScopeExit &) = delete;

 private:
  ActionType Action_;
  BOOLEAN Active_ = TRUE;
};

// Pool memory owned by a scope.
template <typename Type = VOID>
class PoolPointer {
 public:
  PoolPointer() = default;
  explicit PoolPointer(Type *Buffer) : Buffer_(Buffer) {}
  ~PoolPointer() { FreePool(Buffer_); }
  PoolPointer(const PoolPointer &) = delete;
  PoolPointer &operator=(const PoolPointer &) = delete;

  Type *Get() const { return Buffer_; }
  Type *operator->() const { return Buffer_; }
  explicit operator bool() const { return Buffer_ != NULL; }
  // Frees what is held and takes Buffer.
  VOID Reset(Type *Buffer = NULL) {
    FreePool(Buffer_);
    Buffer_ = Buffer;
  }
  // Gives the buffer up without freeing it.
  Type *Release() {
    Type *Buffer = Buffer_;
    Buffer_ = NULL;
    return Buffer;
  }
  // For firmware calls that return a pool buffer through a Type ** argument.
  Type **OutPointer() {
    Reset();
    return &Buffer_;
  }

 private:
  Type *Buffer_ = NULL;
};
