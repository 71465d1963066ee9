/*
 * Exercises the event, timer, wait and task priority services of the simulated machine against its
 * virtual clock. Tests create events with the fixture's helpers, let time pass by stalling,
 * waiting or polling, and then compare M.Now() and the log. Notification functions write their
 * name and the current millisecond to that log, so its order is the order in which they ran. An
 * event keeps just a pointer to its Noted record, so the record must live as long as the event can
 * still be signalled.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "MachineFixture.h"

namespace {

using sim::Milliseconds;
using sim::Seconds;

class EventsTest : public AttachedMachine {
 protected:
  // The event has no notification function, which is what lets tests pass it to WaitForEvent and
  // CheckEvent.
  EFI_EVENT Timer(UINT64 Due, EFI_TIMER_DELAY Type = TimerRelative) {
    EFI_EVENT Event = nullptr;
    EXPECT_EQ(Bs->CreateEvent(EVT_TIMER, 0, nullptr, nullptr, &Event), EFI_SUCCESS);
    EXPECT_EQ(Bs->SetTimer(Event, Type, Due), EFI_SUCCESS);
    return Event;
  }

  // An event whose notification function notes the time and its name.
  struct Noted {
    EventsTest *Test;
    std::string Name;
  };
  // Static, because the machine calls it through a plain function pointer. The context brings back
  // the record, and the record's Test pointer leads to the log.
  static VOID EFIAPI Note(EFI_EVENT, VOID *Context) {
    auto *N = static_cast<Noted *>(Context);
    N->Test->Log.push_back(N->Name + "@" + std::to_string(N->Test->M.Now() / Milliseconds(1)));
  }
  EFI_EVENT Notifying(Noted *N, UINT32 Type = EVT_NOTIFY_SIGNAL, EFI_TPL Tpl = TPL_CALLBACK,
                      const EFI_GUID *Group = nullptr) {
    EFI_EVENT Event = nullptr;
    EXPECT_EQ(Bs->CreateEventEx(Type, Tpl, Note, N, Group, &Event), EFI_SUCCESS);
    return Event;
  }

  UINTN WaitAny(std::vector<EFI_EVENT> Events) {
    // 99 is beyond the lists used here, so a wait that sets no index is not mistaken for one that
    // ended at event 0.
    UINTN Index = 99;
    EXPECT_EQ(Bs->WaitForEvent(Events.size(), Events.data(), &Index), EFI_SUCCESS);
    return Index;
  }

  std::vector<std::string> Log;
};

TEST_F(EventsTest, StallAndLongWaitsTakeVirtualTimeOnly) {
  auto Start = std::chrono::steady_clock::now();
  // Stall counts in microseconds, so this is 15 seconds. The timer below is relative to that
  // moment and ends at 30.
  Bs->Stall(15 * 1000 * 1000);
  EXPECT_EQ(M.Now(), Seconds(15));
  EXPECT_EQ(WaitAny({Timer(Seconds(15))}), 0u);
  EXPECT_EQ(M.Now(), Seconds(30));
  EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(1));
}

TEST_F(EventsTest, WaitForEventEndsAtTheEarliestTimerAndClearsOnlyIt) {
  std::vector<EFI_EVENT> Timers = {Timer(Seconds(3)), Timer(Seconds(1)), Timer(Seconds(2))};
  EXPECT_EQ(WaitAny(Timers), 1u);
  EXPECT_EQ(M.Now(), Seconds(1));
  // The timer that ended the first wait was cleared and is not periodic, so it does not end this
  // one. The others kept running from time 0 and end the waits at 2 and 3 seconds.
  EXPECT_EQ(WaitAny(Timers), 2u);
  EXPECT_EQ(M.Now(), Seconds(2));
  EXPECT_EQ(WaitAny(Timers), 0u);
  EXPECT_EQ(M.Now(), Seconds(3));
}

TEST_F(EventsTest, TimersActionsAndTimedKeysFireInTimeOrder) {
  Noted Periodic{this, "tick"};
  EFI_EVENT Ticker = Notifying(&Periodic, EVT_TIMER | EVT_NOTIFY_SIGNAL);
  Bs->SetTimer(Ticker, TimerPeriodic, Milliseconds(400));
  M.At(Milliseconds(900), [this] { Log.push_back("action@" + std::to_string(M.Now() / Milliseconds(1))); });
  M.PressKeyAt(Milliseconds(1000), SCAN_NULL, u'k');

  // The key at 1000 ms ends the wait. By then the ticker has fired at 400 and 800, and its next
  // turn at 1200 is not reached.
  EXPECT_EQ(WaitAny({St->ConIn->WaitForKey}), 0u);
  EXPECT_EQ(M.Now(), Milliseconds(1000));
  EXPECT_EQ(Log, (std::vector<std::string>{"tick@400", "tick@800", "action@900"}));

  // Without the cancel, the stall from 1000 to 2000 ms would log further ticks at 1200, 1600 and
  // 2000.
  Bs->SetTimer(Ticker, TimerCancel, 0);
  Bs->Stall(1000 * 1000);
  EXPECT_EQ(Log.size(), 3u);
}

TEST_F(EventsTest, ATimerOfZeroFiresOneTickLater) {
  EFI_EVENT Soon = Timer(0);
  EXPECT_EQ(Bs->CheckEvent(Soon), EFI_NOT_READY);
  WaitAny({Soon});
  EXPECT_EQ(M.Now(), sim::kTimerTick);
}

TEST_F(EventsTest, CheckEventReportsAndClearsTheSignal) {
  EFI_EVENT Plain = nullptr;
  ASSERT_EQ(Bs->CreateEvent(0, 0, nullptr, nullptr, &Plain), EFI_SUCCESS);
  EXPECT_EQ(Bs->CheckEvent(Plain), EFI_NOT_READY);
  Bs->SignalEvent(Plain);
  EXPECT_EQ(Bs->CheckEvent(Plain), EFI_SUCCESS);
  EXPECT_EQ(Bs->CheckEvent(Plain), EFI_NOT_READY);

  Noted N{this, "n"};
  // An event of type notify-signal reports through its function and cannot be checked or waited
  // for.
  EXPECT_EQ(Bs->CheckEvent(Notifying(&N)), EFI_INVALID_PARAMETER);
  ASSERT_EQ(Bs->CloseEvent(Plain), EFI_SUCCESS);
  EXPECT_EQ(Bs->CheckEvent(Plain), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->CloseEvent(Plain), EFI_INVALID_PARAMETER);
}

TEST_F(EventsTest, NotifyWaitFunctionsRunWhenTheEventIsChecked) {
  Noted N{this, "wait"};
  EFI_EVENT Event = Notifying(&N, EVT_NOTIFY_WAIT);
  // The check finds the event unsignalled, runs the function, and looks again. Note logs but does
  // not signal, so the answer stays not ready.
  EXPECT_EQ(Bs->CheckEvent(Event), EFI_NOT_READY);
  EXPECT_EQ(Log, (std::vector<std::string>{"wait@0"}));
}

// In order: a notify type without a function, both notify types at once, a level too low for
// notifications, an unknown type bit, and no place for the result.
TEST_F(EventsTest, CreateEventRefusesBadCombinations) {
  EFI_EVENT Event = nullptr;
  EXPECT_EQ(Bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, nullptr, nullptr, &Event), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->CreateEvent(EVT_NOTIFY_SIGNAL | EVT_NOTIFY_WAIT, TPL_CALLBACK, Note, nullptr, &Event),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_APPLICATION, Note, nullptr, &Event), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->CreateEvent(0x1, 0, nullptr, nullptr, &Event), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->CreateEvent(0, 0, nullptr, nullptr, nullptr), EFI_INVALID_PARAMETER);
  EFI_EVENT NotATimer = nullptr;
  ASSERT_EQ(Bs->CreateEvent(0, 0, nullptr, nullptr, &NotATimer), EFI_SUCCESS);
  EXPECT_EQ(Bs->SetTimer(NotATimer, TimerRelative, 1), EFI_INVALID_PARAMETER);
}

TEST_F(EventsTest, WaitForEventRefusesWhatItCannotWaitFor) {
  UINTN Index = 99;
  EXPECT_EQ(Bs->WaitForEvent(0, nullptr, &Index), EFI_INVALID_PARAMETER);
  Noted N{this, "n"};
  std::vector<EFI_EVENT> Events = {Timer(Seconds(1)), Notifying(&N)};
  EXPECT_EQ(Bs->WaitForEvent(2, Events.data(), &Index), EFI_INVALID_PARAMETER);
  // On refusal the index names the offending event, here the notify-signal one in second place.
  EXPECT_EQ(Index, 1u);
  // Waiting is allowed at TPL_APPLICATION only, so one level up even the valid timer is refused.
  EFI_TPL Old = Bs->RaiseTPL(TPL_CALLBACK);
  EXPECT_EQ(Bs->WaitForEvent(1, Events.data(), &Index), EFI_UNSUPPORTED);
  Bs->RestoreTPL(Old);
  EXPECT_EQ(M.Now(), 0u);
}

TEST_F(EventsTest, ARaisedLevelHoldsNotificationsBack) {
  Noted N{this, "signal"};
  EFI_EVENT Event = Notifying(&N);
  EFI_TPL Old = Bs->RaiseTPL(TPL_NOTIFY);
  EXPECT_EQ(Old, static_cast<EFI_TPL>(TPL_APPLICATION));
  EXPECT_EQ(M.CurrentTpl(), static_cast<EFI_TPL>(TPL_NOTIFY));
  // The event's function runs at TPL_CALLBACK, below the raised TPL_NOTIFY. The signal is kept and
  // delivered within RestoreTPL.
  Bs->SignalEvent(Event);
  EXPECT_TRUE(Log.empty());
  Bs->RestoreTPL(Old);
  EXPECT_EQ(Log, (std::vector<std::string>{"signal@0"}));
  EXPECT_EQ(M.CurrentTpl(), static_cast<EFI_TPL>(TPL_APPLICATION));
}

TEST_F(EventsTest, SignallingOneEventOfAGroupSignalsAll) {
  constexpr EFI_GUID Group = {0x33333333, 0x3333, 0x3333, {3, 3, 3, 3, 3, 3, 3, 3}};
  Noted First{this, "first"}, Second{this, "second"};
  EFI_EVENT One = Notifying(&First, EVT_NOTIFY_SIGNAL, TPL_CALLBACK, &Group);
  Notifying(&Second, EVT_NOTIFY_SIGNAL, TPL_NOTIFY, &Group);
  Bs->SignalEvent(One);
  EXPECT_EQ(Log, (std::vector<std::string>{"second@0", "first@0"}));  // the higher level first
}

TEST_F(EventsTest, AWaitThatNothingCanEndThrowsStuck) {
  EFI_EVENT Never = nullptr;
  Bs->CreateEvent(0, 0, nullptr, nullptr, &Never);
  UINTN Index = 0;
  // No timer, action or key is left that could signal the event, so the machine throws instead of
  // hanging.
  EXPECT_THROW(Bs->WaitForEvent(1, &Never, &Index), sim::Stuck);
  EXPECT_THROW(Bs->WaitForEvent(1, &St->ConIn->WaitForKey, &Index), sim::Stuck);
  EXPECT_EQ(M.LastOutcome(), sim::Outcome::Stuck);
}

TEST_F(EventsTest, TheTimeLimitEndsLongWaits) {
  M.SetTimeLimit(Seconds(10));
  // The stall asks for 20 seconds but is cut off exactly at the limit of 10.
  EXPECT_THROW(Bs->Stall(20 * 1000 * 1000), sim::Stuck);
  EXPECT_EQ(M.Now(), Seconds(10));
  EXPECT_EQ(M.StuckReason(), "the virtual time limit was reached");
}

TEST_F(EventsTest, APollingLoopIsTakenForAWait) {
  EFI_EVENT Later = Timer(Seconds(2));
  // The body is empty, so only the repeated checks can move the clock. The machine advances it to
  // the timer, and time ends at exactly 2 seconds.
  while (Bs->CheckEvent(Later) == EFI_NOT_READY) {
  }
  EXPECT_EQ(M.Now(), Seconds(2));

  EFI_EVENT Never = nullptr;
  Bs->CreateEvent(0, 0, nullptr, nullptr, &Never);
  EXPECT_THROW(
      {
        while (Bs->CheckEvent(Never) == EFI_NOT_READY) {
        }
      },
      sim::Stuck);
}

}  // namespace
