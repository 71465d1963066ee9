// Events, timers and task priority levels of the simulated machine. An EFI_EVENT is the
// address of an Event; a closed event keeps its memory, so a stale EFI_EVENT is refused
// rather than taken for a newer one.
#pragma once

#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

#include "platform/Uefi.h"
#include "sim/Clock.h"

namespace sim {

struct Event {
  UINT32 Type = 0;
  EFI_TPL NotifyTpl = TPL_APPLICATION;
  EFI_EVENT_NOTIFY Notify = nullptr;
  VOID *Context = nullptr;
  bool Signaled = false;
  bool NotifyQueued = false;
  bool HasGroup = false;
  EFI_GUID Group{};
  Clock::Id Timer = 0;  // armed when not 0
  uint64_t Period = 0;  // of a periodic timer
  // An event of the machine's own that is signalled while this holds (the keyboard's).
  std::function<bool()> Level;
  bool SignalledByKey = false;
  bool FromApplication = false;  // closed when the run ends
};

class Events {
 public:
  explicit Events(Clock &Time);

  // CreateEventEx; Group may be NULL.
  EFI_STATUS Create(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY Notify, const VOID *Context, const EFI_GUID *Group,
                    bool FromApplication, EFI_EVENT *Result);
  // A wait event of the machine's own, signalled while Level holds.
  Event *CreateLevel(std::function<bool()> Level, bool SignalledByKey);
  Event *Find(EFI_EVENT Handle) const;  // NULL when it is not an open event
  // The Nth Create from now answers EFI_OUT_OF_RESOURCES and makes nothing (1: the next one);
  // 0 disarms. Like the pool's FailNthAllocation, for the events the application creates.
  void FailNthCreate(uint64_t N) { failAt_ = N == 0 ? 0 : creates_ + N; }
  uint64_t CreateCount() const { return creates_; }  // Create calls since the machine was made
  uint64_t FailedCreateCount() const { return failedCreates_; }
  size_t OpenCount() const { return open_.size(); }
  EFI_STATUS SetTimer(EFI_EVENT Handle, EFI_TIMER_DELAY Type, UINT64 TriggerTime);
  EFI_STATUS Signal(EFI_EVENT Handle);
  EFI_STATUS Check(EFI_EVENT Handle);  // CheckEvent
  EFI_STATUS Close(EFI_EVENT Handle);
  void CloseApplicationEvents();

  EFI_TPL Raise(EFI_TPL NewTpl);
  void Restore(EFI_TPL OldTpl);
  EFI_TPL Tpl() const { return tpl_; }
  void PowerOn();  // TPL_APPLICATION, nothing queued

 private:
  void Arm(Event *E, uint64_t Due);
  void Disarm(Event *E);
  void Fire(Event *E);
  void SignalOne(Event *E);
  // Runs the queued notification functions whose level is above the current one.
  void Dispatch();

  Clock &time_;
  EFI_TPL tpl_ = TPL_APPLICATION;
  std::vector<std::unique_ptr<Event>> all_;
  std::unordered_set<const Event *> open_;
  std::vector<Event *> queued_;
  uint64_t creates_ = 0;
  uint64_t failAt_ = 0;
  uint64_t failedCreates_ = 0;
};

}  // namespace sim
