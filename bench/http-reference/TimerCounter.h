// The processor's generic timer: a counter that runs at a fixed frequency whatever the
// firmware does, read without a firmware call.
#pragma once
#include "platform/Uefi.h"

namespace timer_counter {

inline UINT64 Now() {
  UINT64 Value;
  asm volatile("isb\n\tmrs %0, cntvct_el0" : "=r"(Value));
  return Value;
}

inline UINT64 Frequency() {
  UINT64 Value;
  asm volatile("mrs %0, cntfrq_el0" : "=r"(Value));
  return Value;
}

// Exact for the minutes a measurement lasts.
inline UINT64 Microseconds(UINT64 Ticks) { return Ticks * 1000000 / Frequency(); }

}  // namespace timer_counter
