// A timer event for one-second pauses, closed when its scope ends.
#pragma once
#include "platform/Uefi.h"

class OneSecondTimer {
 public:
  OneSecondTimer() = default;
  ~OneSecondTimer();
  OneSecondTimer(const OneSecondTimer &) = delete;
  OneSecondTimer &operator=(const OneSecondTimer &) = delete;

  // The event: EVT_TIMER at TPL_CALLBACK, no notify function.
  EFI_STATUS Create();
  // Arms the timer for one second and waits for it.
  EFI_STATUS Wait();

 private:
  EFI_EVENT Event_ = NULL;
};
