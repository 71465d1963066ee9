// Event, timer and task priority services, and Stall.
#include "sim/Services.h"

namespace sim {

namespace {

EFI_TPL EFIAPI RaiseTPL(EFI_TPL NewTpl) { return Active().Ev.Raise(NewTpl); }

VOID EFIAPI RestoreTPL(EFI_TPL OldTpl) { Active().Ev.Restore(OldTpl); }

EFI_STATUS EFIAPI CreateEventEx(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction,
                                const VOID *NotifyContext, const EFI_GUID *EventGroup, EFI_EVENT *Event) {
  Machine::Impl &M = Active();
  return M.Ev.Create(Type, NotifyTpl, NotifyFunction, NotifyContext, EventGroup, M.InRun(), Event);
}

EFI_STATUS EFIAPI CreateEvent(UINT32 Type, EFI_TPL NotifyTpl, EFI_EVENT_NOTIFY NotifyFunction, VOID *NotifyContext,
                              EFI_EVENT *Event) {
  // Goes through CreateEventEx with no group, so the call is counted once.
  return CreateEventEx(Type, NotifyTpl, NotifyFunction, NotifyContext, nullptr, Event);
}

EFI_STATUS EFIAPI SetTimer(EFI_EVENT Event, EFI_TIMER_DELAY Type, UINT64 TriggerTime) {
  return Active().Ev.SetTimer(Event, Type, TriggerTime);
}

EFI_STATUS EFIAPI SignalEvent(EFI_EVENT Event) { return Active().Ev.Signal(Event); }

EFI_STATUS EFIAPI CloseEvent(EFI_EVENT Event) { return Active().Ev.Close(Event); }

EFI_STATUS EFIAPI CheckEvent(EFI_EVENT Event) {
  // Polling does not raise ServiceCalls, unlike the other services here.
  Machine::Impl &M = ActiveForPoll();
  EFI_STATUS Status = M.Ev.Check(Event);
  if (Status != EFI_NOT_READY) return Status;
  const sim::Event *Polled = M.Ev.Find(Event);
  // Only EFI_NOT_READY gets here. When Polls.Idle returns true the event is checked a second time,
  // and that status is the answer; otherwise the first EFI_NOT_READY stands.
  return M.Polls.Idle(Polled, Polled->SignalledByKey) ? M.Ev.Check(Event) : Status;
}

EFI_STATUS EFIAPI WaitForEvent(UINTN NumberOfEvents, EFI_EVENT *Event, UINTN *Index) {
  Machine::Impl &M = Active();
  if (NumberOfEvents == 0 || Event == nullptr || Index == nullptr) return EFI_INVALID_PARAMETER;
  if (M.Ev.Tpl() != TPL_APPLICATION) return EFI_UNSUPPORTED;
  WaitScope Scope;
  for (UINTN Number = 0; Number < NumberOfEvents; Number++) {
    const sim::Event *E = M.Ev.Find(Event[Number]);
    // The whole list is validated before the first Check, so a bad entry at 2 fails the call, with
    // 2 in *Index, even if event 0 is already signalled.
    if (E == nullptr || (E->Type & EVT_NOTIFY_SIGNAL) != 0) {
      *Index = Number;
      return EFI_INVALID_PARAMETER;
    }
    Scope.Waited.push_back(E);
    // One event that a key can signal makes the whole wait one that a key can end.
    Scope.KeyCanEnd = Scope.KeyCanEnd || E->SignalledByKey;
  }
  // Events are checked in array order, so if 1 and 2 are both signalled the answer is 1. A status
  // other than EFI_NOT_READY ends the loop, errors included. Wait comes only after a full pass
  // found nothing ready, and all events are checked again after it.
  for (;;) {
    for (UINTN Number = 0; Number < NumberOfEvents; Number++) {
      EFI_STATUS Status = M.Ev.Check(Event[Number]);
      if (Status != EFI_NOT_READY) {
        *Index = Number;
        return Status;
      }
    }
    M.Wait(Scope);
  }
}

EFI_STATUS EFIAPI Stall(UINTN Microseconds) {
  Machine::Impl &M = Active();
  // Microseconds become units of 100 ns, so 50 gives 500. A value whose product would overflow is
  // clamped to UINT64_MAX; wrapping would turn a huge delay into a short one.
  UINT64 Units = Microseconds > UINT64_MAX / 10 ? UINT64_MAX : Microseconds * 10;
  M.Stall(Units);
  return EFI_SUCCESS;
}

}  // namespace

void FillEventServices(EFI_BOOT_SERVICES &Table) {
  Table.RaiseTPL = RaiseTPL;
  Table.RestoreTPL = RestoreTPL;
  Table.CreateEvent = CreateEvent;
  Table.CreateEventEx = CreateEventEx;
  Table.SetTimer = SetTimer;
  Table.WaitForEvent = WaitForEvent;
  Table.SignalEvent = SignalEvent;
  Table.CloseEvent = CloseEvent;
  Table.CheckEvent = CheckEvent;
  Table.Stall = Stall;
}

}  // namespace sim
