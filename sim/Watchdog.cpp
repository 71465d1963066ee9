/*
 * Keeps at most one expiry scheduled, since Set cancels the pending one first.
 */
#include "sim/Watchdog.h"

#include "sim/Machine.h"

namespace sim {

void Watchdog::Set(UINTN Timeout) {
  Disarm();
  timeout_ = Timeout;
  if (Timeout == 0) return;
  armed_ = time_.Schedule(time_.Now() + sim::Seconds(Timeout), Scheduled::Watchdog, this, [this] {
    // Cleared first, so a Set made from expired_ cancels nothing.
    armed_ = 0;
    expired_();
  });
}

void Watchdog::Disarm() {
  if (armed_ != 0) time_.Cancel(armed_);
  armed_ = 0;
}

}  // namespace sim
