// The watchdog timer: when it expires, the machine resets.
#pragma once

#include <functional>

#include "platform/Uefi.h"
#include "sim/Clock.h"

namespace sim {

class Watchdog {
 public:
  static constexpr UINTN kFirmwareTimeout = 300;  // seconds, armed by the boot manager

  Watchdog(Clock &Time, std::function<void()> Expired) : time_(Time), expired_(std::move(Expired)) {}
  void Set(UINTN Timeout);  // seconds; 0 disarms
  void Disarm();
  UINTN Timeout() const { return timeout_; }

 private:
  Clock &time_;
  std::function<void()> expired_;
  UINTN timeout_ = kFirmwareTimeout;
  Clock::Id armed_ = 0;
};

}  // namespace sim
