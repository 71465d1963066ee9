/*
 * Create makes the event once, each Wait arms it for a single expiry and blocks on it, and the
 * destructor closes it; Wait needs a successful Create.
 */
#include "net/OneSecondTimer.h"

#include "platform/Firmware.h"

namespace {

// 10,000,000 x 100 ns = 1 s.
constexpr UINT64 kOneSecond = 10000000;  // 100 ns units

}  // namespace

OneSecondTimer::~OneSecondTimer() {
  if (Event_ != NULL) {
    gBS->CloseEvent(Event_);
  }
}

EFI_STATUS OneSecondTimer::Create() { return gBS->CreateEvent(EVT_TIMER, TPL_CALLBACK, NULL, NULL, &Event_); }

EFI_STATUS OneSecondTimer::Wait() {
  EFI_STATUS Status = gBS->SetTimer(Event_, TimerRelative, kOneSecond);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINTN Index = 0;
  return gBS->WaitForEvent(1, &Event_, &Index);
}
