// Watches the events the application creates and closes on an attached machine, and can make
// CreateEvent or SetTimer fail: the boot services of the machine's table are wrapped while the
// spy lives.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "sim/Machine.h"

namespace test {

// Swaps three function pointers in the boot services table for static replacements, which either
// return an injected error or forward to the saved originals. The replacements find their object
// through one static pointer, so two spies must not overlap in time. The destructor writes the
// originals back, so the machine has to outlive the spy.
class EventSpy {
 public:
  explicit EventSpy(sim::Machine &Machine) : Services_(Machine.SystemTable()->BootServices) {
    Active() = this;
    CreateEvent_ = Services_->CreateEvent;
    CloseEvent_ = Services_->CloseEvent;
    SetTimer_ = Services_->SetTimer;
    Services_->CreateEvent = CreateEvent;
    Services_->CloseEvent = CloseEvent;
    Services_->SetTimer = SetTimer;
  }
  ~EventSpy() {
    Services_->CreateEvent = CreateEvent_;
    Services_->CloseEvent = CloseEvent_;
    Services_->SetTimer = SetTimer_;
    Active() = nullptr;
  }
  EventSpy(const EventSpy &) = delete;
  EventSpy &operator=(const EventSpy &) = delete;

  // The events created and not closed.
  std::vector<EFI_EVENT> Open() const {
    // Matches by handle value, so the order of closing does not matter and closing a handle that
    // was not recorded changes nothing.
    std::vector<EFI_EVENT> Still;
    for (EFI_EVENT Event : Created) {
      if (std::find(Closed.begin(), Closed.end(), Event) == Closed.end()) Still.push_back(Event);
    }
    return Still;
  }

  std::vector<EFI_EVENT> Created;
  std::vector<EFI_EVENT> Closed;
  EFI_STATUS CreateFailure = EFI_SUCCESS;
  EFI_STATUS SetTimerFailure = EFI_SUCCESS;
  unsigned SetTimerCalls = 0;

 private:
  // The table's functions carry no parameter for an object, hence this shared pointer. It is null
  // while no spy lives.
  static EventSpy *&Active() {
    static EventSpy *Spy = nullptr;
    return Spy;
  }
  static EFI_STATUS EFIAPI CreateEvent(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY Notify, VOID *Context,
                                       EFI_EVENT *Event) {
    EventSpy &Spy = *Active();
    // An injected failure returns before the firmware is called: no event exists, none is recorded
    // and *Event stays as it was.
    if (EFI_ERROR(Spy.CreateFailure)) return Spy.CreateFailure;
    EFI_STATUS Status = Spy.CreateEvent_(Type, NotifyTpl, Notify, Context, Event);
    if (!EFI_ERROR(Status)) Spy.Created.push_back(*Event);
    return Status;
  }
  static EFI_STATUS EFIAPI CloseEvent(EFI_EVENT Event) {
    EventSpy &Spy = *Active();
    // Recorded before forwarding, whatever status the real call returns.
    Spy.Closed.push_back(Event);
    return Spy.CloseEvent_(Event);
  }
  static EFI_STATUS EFIAPI SetTimer(EFI_EVENT Event, EFI_TIMER_DELAY Type, UINT64 TriggerTime) {
    EventSpy &Spy = *Active();
    // Counted ahead of the failure check, so refused calls are included.
    Spy.SetTimerCalls++;
    if (EFI_ERROR(Spy.SetTimerFailure)) return Spy.SetTimerFailure;
    return Spy.SetTimer_(Event, Type, TriggerTime);
  }

  EFI_BOOT_SERVICES *Services_;
  EFI_CREATE_EVENT CreateEvent_;
  EFI_CLOSE_EVENT CloseEvent_;
  EFI_SET_TIMER SetTimer_;
};

}  // namespace test
