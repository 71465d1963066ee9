// What a wait of the application is about, and the polling loops that are waits in disguise.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "sim/Events.h"

namespace sim {

// The events a wait is for, and whether a key could end it.
struct WaitScope {
  std::vector<const Event *> Waited;
  bool KeyCanEnd = false;
};

// Counts polls that found nothing. When many come in a row with no progress in between
// (Progress unchanged: no time passed, no other service called), they are a wait for what
// was polled.
class PollWatch {
 public:
  static constexpr uint64_t kLimit = 100000;

  PollWatch(std::function<uint64_t()> Progress, std::function<void(const WaitScope &)> Wait);
  // TRUE when it was taken for a wait (and the wait is over).
  bool Idle(const Event *Polled, bool KeyPoll);

 private:
  std::function<uint64_t()> progress_;
  std::function<void(const WaitScope &)> wait_;
  uint64_t last_ = UINT64_MAX;
  uint64_t count_ = 0;
  WaitScope scope_;
};

}  // namespace sim
