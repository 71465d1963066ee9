/*
 * Keeps the machine's events and runs their notification functions according to the current
 * priority level. Signals, fired timers and checks of wait events put an event in one queue, and
 * Dispatch empties it from the highest level down, as far as the current level allows. Restoring a
 * lower level dispatches again, which releases what had to wait. all_ owns every event and never
 * shrinks, while open_ holds the valid ones, so handles are looked up there before use.
 */
#include "sim/Events.h"

#include <algorithm>

#include "sim/Guid.h"
#include "sim/Machine.h"

namespace sim {

namespace {

constexpr UINT32 kNotifyTypes = EVT_NOTIFY_WAIT | EVT_NOTIFY_SIGNAL;

bool ValidType(UINT32 Type) {
  // These two types are matched whole, since they carry bits that the mask below refuses.
  if (Type == EVT_SIGNAL_EXIT_BOOT_SERVICES || Type == EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE) return true;
  if ((Type & ~(EVT_TIMER | EVT_RUNTIME | kNotifyTypes)) != 0) return false;
  return (Type & kNotifyTypes) != kNotifyTypes;
}

// Puts the level back however the notification function leaves.
class TplScope {
 public:
  TplScope(EFI_TPL &Level, EFI_TPL During) : level_(Level), saved_(Level) { level_ = During; }
  ~TplScope() { level_ = saved_; }
  TplScope(const TplScope &) = delete;
  TplScope &operator=(const TplScope &) = delete;

 private:
  EFI_TPL &level_;
  EFI_TPL saved_;
};

}  // namespace

Events::Events(Clock &Time) : time_(Time) {}

EFI_STATUS Events::Create(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY Notify, const VOID *Context,
                          const EFI_GUID *Group, bool FromApplication, EFI_EVENT *Result) {
  if (Result == nullptr || !ValidType(Type)) return EFI_INVALID_PARAMETER;
  if ((Type & kNotifyTypes) != 0 && (Notify == nullptr || NotifyTpl <= TPL_APPLICATION || NotifyTpl > TPL_HIGH_LEVEL)) {
    return EFI_INVALID_PARAMETER;
  }
  // Only calls with valid parameters count. After 5 of them FailNthCreate(2) sets failAt_ to 7, so
  // the second call from then fails. The count is at least 1 here, so a failAt_ of 0 does not
  // match.
  if (++creates_ == failAt_) {
    failAt_ = 0;
    failedCreates_++;
    return EFI_OUT_OF_RESOURCES;
  }
  auto E = std::make_unique<Event>();
  E->Type = Type;
  E->NotifyTpl = NotifyTpl;
  E->Notify = Notify;
  E->Context = const_cast<VOID *>(Context);
  E->HasGroup = Group != nullptr;
  if (Group != nullptr) E->Group = *Group;
  E->FromApplication = FromApplication;
  *Result = E.get();
  open_.insert(E.get());
  all_.push_back(std::move(E));
  return EFI_SUCCESS;
}

Event *Events::CreateLevel(std::function<bool()> Level, bool SignalledByKey) {
  // Type stays 0, so SetTimer refuses this event and Check falls through to Level.
  auto E = std::make_unique<Event>();
  E->Level = std::move(Level);
  E->SignalledByKey = SignalledByKey;
  Event *Created = E.get();
  open_.insert(Created);
  all_.push_back(std::move(E));
  return Created;
}

Event *Events::Find(EFI_EVENT Handle) const {
  auto *E = static_cast<Event *>(Handle);
  // Only the address is compared, so a stale or foreign handle is never dereferenced.
  return open_.count(E) != 0 ? E : nullptr;
}

EFI_STATUS Events::SetTimer(EFI_EVENT Handle, EFI_TIMER_DELAY Type, UINT64 TriggerTime) {
  Event *E = Find(Handle);
  if (E == nullptr || (E->Type & EVT_TIMER) == 0 || static_cast<UINT32>(Type) > TimerRelative) {
    return EFI_INVALID_PARAMETER;
  }
  // Any new setting replaces the old timer. Disarm also clears Period, so it must come before
  // Period is set.
  Disarm(E);
  if (Type == TimerCancel) return EFI_SUCCESS;
  // A trigger time of 0 means one tick; a Period of 0 would turn a periodic timer into a one-shot.
  uint64_t Delay = TriggerTime == 0 ? kTimerTick : TriggerTime;
  E->Period = Type == TimerPeriodic ? Delay : 0;
  Arm(E, time_.Now() + Delay);
  return EFI_SUCCESS;
}

void Events::Arm(Event *E, uint64_t Due) {
  E->Timer = time_.Schedule(Due, Scheduled::Timer, E, [this, E] { Fire(E); });
}

void Events::Disarm(Event *E) {
  if (E->Timer != 0) time_.Cancel(E->Timer);
  E->Timer = 0;
  E->Period = 0;
}

void Events::Fire(Event *E) {
  E->Timer = 0;
  // Rearmed before the notification function runs, so that function can still cancel the timer or
  // close the event.
  if (E->Period != 0) Arm(E, time_.Now() + E->Period);
  SignalOne(E);
  Dispatch();
}

EFI_STATUS Events::Signal(EFI_EVENT Handle) {
  Event *E = Find(Handle);
  if (E == nullptr) return EFI_INVALID_PARAMETER;
  if (E->HasGroup) {
    // The whole group is marked before the single Dispatch, so its functions run by level. They
    // may also create events, which would invalidate this loop over all_.
    for (const auto &Member : all_) {
      if (open_.count(Member.get()) != 0 && Member->HasGroup && SameGuid(Member->Group, E->Group)) {
        SignalOne(Member.get());
      }
    }
  } else {
    SignalOne(E);
  }
  Dispatch();
  return EFI_SUCCESS;
}

void Events::SignalOne(Event *E) {
  if (E->Signaled) return;
  E->Signaled = true;
  if ((E->Type & EVT_NOTIFY_SIGNAL) != 0 && !E->NotifyQueued) {
    E->NotifyQueued = true;
    queued_.push_back(E);
  }
}

EFI_STATUS Events::Check(EFI_EVENT Handle) {
  Event *E = Find(Handle);
  if (E == nullptr || (E->Type & EVT_NOTIFY_SIGNAL) != 0) return EFI_INVALID_PARAMETER;
  // The function gets a chance to signal the event before the answer. If its level is not above
  // the current one it stays queued.
  if (!E->Signaled && (E->Type & EVT_NOTIFY_WAIT) != 0 && !E->NotifyQueued) {
    E->NotifyQueued = true;
    queued_.push_back(E);
    Dispatch();
  }
  if (E->Signaled) {
    // A successful check consumes the signal; Level is asked anew each time.
    E->Signaled = false;
    return EFI_SUCCESS;
  }
  return E->Level && E->Level() ? EFI_SUCCESS : EFI_NOT_READY;
}

EFI_STATUS Events::Close(EFI_EVENT Handle) {
  Event *E = Find(Handle);
  if (E == nullptr) return EFI_INVALID_PARAMETER;
  Disarm(E);
  // Keeps the function of a closed event from running later.
  queued_.erase(std::remove(queued_.begin(), queued_.end(), E), queued_.end());
  E->NotifyQueued = false;
  open_.erase(E);
  return EFI_SUCCESS;
}

void Events::CloseApplicationEvents() {
  for (const auto &E : all_) {
    if (E->FromApplication && open_.count(E.get()) != 0) Close(E.get());
  }
}

EFI_TPL Events::Raise(EFI_TPL NewTpl) {
  EFI_TPL Old = tpl_;
  tpl_ = NewTpl;
  return Old;
}

void Events::Restore(EFI_TPL OldTpl) {
  tpl_ = OldTpl;
  Dispatch();
}

void Events::PowerOn() {
  tpl_ = TPL_APPLICATION;
  // An event whose flag stayed set would never be queued again.
  for (Event *E : queued_) E->NotifyQueued = false;
  queued_.clear();
}

void Events::Dispatch() {
  for (;;) {
    auto Next = queued_.end();
    for (auto It = queued_.begin(); It != queued_.end(); ++It) {
      // The strict comparison keeps queueing order among equals: at level 4, queued levels 8, 16,
      // 16 run as first 16, second 16, then 8.
      if ((*It)->NotifyTpl > tpl_ && (Next == queued_.end() || (*It)->NotifyTpl > (*Next)->NotifyTpl)) Next = It;
    }
    if (Next == queued_.end()) return;
    Event *E = *Next;
    // The event leaves the queue and its flags are reset before the call, so its function can
    // signal it again. The search then restarts, because that function may have changed the queue.
    queued_.erase(Next);
    E->NotifyQueued = false;
    if ((E->Type & EVT_NOTIFY_SIGNAL) != 0) E->Signaled = false;
    TplScope During(tpl_, E->NotifyTpl);
    E->Notify(E, E->Context);
  }
}

}  // namespace sim
