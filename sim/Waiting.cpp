/*
 * Takes kLimit fruitless polls with unchanged progress for a wait, and hands the events gathered
 * on the way to the wait callback.
 */
#include "sim/Waiting.h"

#include <algorithm>

namespace sim {

PollWatch::PollWatch(std::function<uint64_t()> Progress, std::function<void(const WaitScope &)> Wait)
    : progress_(std::move(Progress)), wait_(std::move(Wait)) {}

bool PollWatch::Idle(const Event *Polled, bool KeyPoll) {
  uint64_t Now = progress_();
  if (Now != last_) {
    last_ = Now;
    count_ = 0;
    scope_ = WaitScope{};
  }
  if (Polled != nullptr && std::find(scope_.Waited.begin(), scope_.Waited.end(), Polled) == scope_.Waited.end()) {
    scope_.Waited.push_back(Polled);
  }
  scope_.KeyCanEnd = scope_.KeyCanEnd || KeyPoll;
  if (++count_ < kLimit) return false;
  // Copied and cleared before wait_ runs, so a poll made within it starts a fresh count.
  WaitScope Scope = scope_;
  count_ = 0;
  scope_ = WaitScope{};
  wait_(Scope);
  last_ = progress_();
  return true;
}

}  // namespace sim
