// The wait for an HTTP token on the virtual clock: its flag, its ten clock ticks, the heartbeat
// of the first response and the F6 check of later pieces.
#include <string>

#include "download/DownloadWait.h"
#include "download/HttpTokenNotify.h"
#include "platform/Firmware.h"
#include "tests/base/LogFixture.h"

namespace {

// Simulated time counts in units of 100 ns, so ten units make one of the microseconds that Stall
// takes.
constexpr uint64_t kSecond = sim::Seconds(1);

class DownloadWaitTest : public test::AttachedMachine {
 protected:
  // The two flags are globals that the notify functions set. One left over from an earlier test
  // would end the next wait at once.
  void SetUp() override {
    AttachedMachine::SetUp();
    gHttpRequestDone = FALSE;
    gHttpResponseDone = FALSE;
  }

  // Stands in for the poll of the protocol. Context is the fixture's Polls counter, which adds up
  // over all the waits of a test.
  static EFI_STATUS CountPoll(VOID *Context) {
    (*static_cast<UINTN *>(Context))++;
    return EFI_SUCCESS;
  }

  // Moves the clock to Offset (100 ns units) into a clock second.
  void StartAtOffset(uint64_t Offset) {
    // Adding a whole second before subtracting keeps the unsigned difference from wrapping. From
    // 0.7 s into a second to an offset of 0.5 s: (0.5 + 1 - 0.7) % 1 = 0.8 s, a stall of 800000
    // microseconds.
    uint64_t Into = Machine.Now() % kSecond;
    gBS->Stall((Offset + kSecond - Into) % kSecond / 10);
  }

  // The response's notify function runs After (100 ns units) from now.
  void AnswerAfter(uint64_t After) { Machine.At(Machine.Now() + After, [] { HttpResponseNotify(NULL, NULL); }); }

  // Does not clear the flag: a test that waits twice must do so itself, or the second wait ends at
  // once.
  DOWNLOAD_WAIT_OUTCOME Wait(DOWNLOAD_WAIT_KIND Kind, volatile BOOLEAN *Done = &gHttpResponseDone) {
    DOWNLOAD_WAIT_OUTCOME Outcome = DownloadWaitCancelled;
    Began = Machine.Now();
    EXPECT_EQ(DownloadWait(Kind, Done, CountPoll, &Polls, &Outcome), EFI_SUCCESS);
    return Outcome;
  }
  uint64_t Elapsed() const { return Machine.Now() - Began; }

  // Counts the bar drawn at 0% in everything printed so far, so the number grows from one wait to
  // the next within a test.
  size_t Heartbeats() const {
    std::u16string Beat = u"\r\x2588" + std::u16string(49, u' ') + u"  0%";
    const std::u16string &Stream = Machine.ConsoleTranscript();
    size_t Count = 0;
    for (size_t At = Stream.find(Beat); At != std::u16string::npos; At = Stream.find(Beat, At + 1)) Count++;
    return Count;
  }

  UINTN Polls = 0;
  uint64_t Began = 0;
};

TEST_F(DownloadWaitTest, EndsWhenTheNotifyFunctionSetsItsFlag) {
  Machine.At(Machine.Now() + 3 * kSecond, [] { HttpRequestNotify(NULL, NULL); });
  EXPECT_EQ(Wait(DownloadWaitRequest, &gHttpRequestDone), DownloadWaitDone);
  EXPECT_LT(Elapsed(), 3 * kSecond + sim::Milliseconds(1));
  // Three seconds in turns of 80 us are 37500 polls; the bound leaves some room.
  EXPECT_GT(Polls, 30000u) << "Poll every 80 us turn";
  EXPECT_FALSE(gHttpResponseDone) << "each notify function sets only its own flag";
}

// The flag is looked at before the first poll, so an answer that is already there costs no turn.
TEST_F(DownloadWaitTest, AFlagAlreadySetEndsTheWaitBeforeAnyPoll) {
  HttpResponseNotify(NULL, NULL);
  EXPECT_EQ(Wait(DownloadWaitFirstResponse), DownloadWaitDone);
  EXPECT_EQ(Polls, 0u);
}

struct DeadlineCase {
  uint64_t StartOffset;  // into the clock second
  uint64_t AnswerAfter;
  DOWNLOAD_WAIT_OUTCOME Expected;
};

TEST_F(DownloadWaitTest, TimesOutAtTheTenthChangeOfTheClockSecond) {
  const DeadlineCase Cases[] = {
      {0, sim::Milliseconds(9500), DownloadWaitDone},          // ten ticks take the full ten seconds
      {sim::Milliseconds(900), sim::Milliseconds(9500), DownloadWaitTimedOut},  // the first tick comes early
      {0, sim::Milliseconds(10500), DownloadWaitTimedOut},
      {sim::Milliseconds(990), sim::Milliseconds(10500), DownloadWaitTimedOut},
  };
  for (const DeadlineCase &Case : Cases) {
    gHttpResponseDone = FALSE;
    StartAtOffset(Case.StartOffset);
    AnswerAfter(Case.AnswerAfter);
    EXPECT_EQ(Wait(DownloadWaitRequest), Case.Expected) << Case.StartOffset << " " << Case.AnswerAfter;
    if (Case.Expected == DownloadWaitTimedOut) {
      EXPECT_GE(Elapsed(), 9 * kSecond);
      EXPECT_LE(Elapsed(), 10 * kSecond + sim::Milliseconds(1));
    }
    // The latest answer comes at 10.5 s and its wait ends at about 9.01 s, so two seconds are
    // enough. Otherwise it would set the flag during the next case.
    gBS->Stall(2000000);  // the late answer lands before the next case
  }
}

// Started at half a second, the ticks come at 0.5, 1.5, 2.5 and 3.5 s, four before the answer at
// 3.8 s. The second wait adds ten, so the tick that times out prints one too.
TEST_F(DownloadWaitTest, TheFirstResponseWaitPrintsAHeartbeatAtEveryTick) {
  StartAtOffset(sim::Milliseconds(500));
  AnswerAfter(sim::Milliseconds(3800));
  EXPECT_EQ(Wait(DownloadWaitFirstResponse), DownloadWaitDone);
  EXPECT_EQ(Heartbeats(), 4u);

  gHttpResponseDone = FALSE;
  EXPECT_EQ(Wait(DownloadWaitFirstResponse), DownloadWaitTimedOut);
  EXPECT_EQ(Heartbeats(), 14u);
}

TEST_F(DownloadWaitTest, TheOtherWaitsPrintNoHeartbeat) {
  EXPECT_EQ(Wait(DownloadWaitRequest), DownloadWaitTimedOut);
  EXPECT_EQ(Wait(DownloadWaitLaterPiece), DownloadWaitTimedOut);
  EXPECT_EQ(Heartbeats(), 0u);
  EXPECT_TRUE(Machine.ConsoleTranscript().empty());
}

// These two kinds return the error before any poll and leave the outcome alone, so a caller must
// check the status first.
TEST_F(DownloadWaitTest, AnUnreadableClockBeforeTheRequestOrFirstResponseFailsAtOnce) {
  Machine.FailGetTime(true);
  for (DOWNLOAD_WAIT_KIND Kind : {DownloadWaitRequest, DownloadWaitFirstResponse}) {
    DOWNLOAD_WAIT_OUTCOME Outcome = DownloadWaitCancelled;
    EXPECT_TRUE(EFI_ERROR(DownloadWait(Kind, &gHttpResponseDone, CountPoll, &Polls, &Outcome)));
    EXPECT_EQ(Outcome, DownloadWaitCancelled) << "untouched";
  }
  EXPECT_EQ(Polls, 0u);
}

// A later piece may begin without a clock. Stalls then stand in for the seconds, one tick every
// two seconds: at 15 s only seven of the ten have passed, so the answer still comes in time.
TEST_F(DownloadWaitTest, WithoutAClockNoSecondTicksAndTheWaitLastsUntilItsFlag) {
  Machine.FailGetTime(true);
  AnswerAfter(15 * kSecond);
  EXPECT_EQ(Wait(DownloadWaitLaterPiece), DownloadWaitDone);
  EXPECT_GE(Elapsed(), 15 * kSecond);

  // The clock breaking during a wait that began with it: only the two-second stall ticks.
  Machine.FailGetTime(false);
  gHttpResponseDone = FALSE;
  Machine.At(Machine.Now() + sim::Milliseconds(300), [this] { Machine.FailGetTime(true); });
  AnswerAfter(12 * kSecond);
  EXPECT_EQ(Wait(DownloadWaitFirstResponse), DownloadWaitDone);
  EXPECT_EQ(Heartbeats(), 5u) << "at 2.3, 4.3, 6.3, 8.3 and 10.3 s";
}

TEST_F(DownloadWaitTest, WithoutAClockTwoSecondsOfStallsCountAsATickSoTheWaitStillEnds) {
  Machine.FailGetTime(true);
  EXPECT_EQ(Wait(DownloadWaitLaterPiece), DownloadWaitTimedOut);
  // The last factor turns microseconds into units of 100 ns. Ten ticks of two seconds make 20 s.
  uint64_t Stalled = uint64_t{DOWNLOAD_WAIT_TICKS} * DOWNLOAD_WAIT_TURNS_PER_TICK_WITHOUT_CLOCK *
                     DOWNLOAD_WAIT_STALL_MICROSECONDS * 10;
  EXPECT_EQ(Elapsed(), Stalled);
  EXPECT_EQ(Elapsed(), 20 * kSecond);
}

// The key is looked at only when the wait ends, and then it outranks both the arrived piece and
// the time-out. It is also taken out of the buffer.
TEST_F(DownloadWaitTest, F6CancelsALaterPieceWhenItArrivesOrTimesOut) {
  Machine.PressKeyAt(Machine.Now() + kSecond, SCAN_F6);
  AnswerAfter(2 * kSecond);
  EXPECT_EQ(Wait(DownloadWaitLaterPiece), DownloadWaitCancelled);
  EXPECT_LT(Elapsed(), 2 * kSecond + sim::Milliseconds(1)) << "not before the piece completed";

  gHttpResponseDone = FALSE;
  Machine.PressKeyAt(Machine.Now() + kSecond, SCAN_F6);
  EXPECT_EQ(Wait(DownloadWaitLaterPiece), DownloadWaitCancelled);
  EXPECT_GE(Elapsed(), 9 * kSecond) << "at the time-out";
  EXPECT_EQ(Machine.PendingKeys(), 0u);
}

// Each piece reads one key, so an F6 waits behind the keys pressed before it: three pending, then
// two, then one. F6 counts only without a character beside the scan code.
TEST_F(DownloadWaitTest, AnyOtherKeyIsSwallowedOnePerPiece) {
  Machine.PressKey(SCAN_NULL, u'x');
  Machine.PressKey(SCAN_F6, u'6');  // not F6 alone
  Machine.PressKey(SCAN_F6);
  for (size_t Piece = 1; Piece <= 2; Piece++) {
    HttpResponseNotify(NULL, NULL);
    EXPECT_EQ(Wait(DownloadWaitLaterPiece), DownloadWaitDone) << Piece;
    EXPECT_EQ(Machine.PendingKeys(), 3 - Piece);
  }
  // The flag is still set from the second piece, so this wait ends at once and reads the last key.
  EXPECT_EQ(Wait(DownloadWaitLaterPiece), DownloadWaitCancelled) << "the F6 behind them";
}

// The first two kinds of wait never read the keyboard, so an F6 pressed at 1 s is kept until the
// first wait for a later piece. The response flag stays set after the first answer, so the waits
// that follow return at once.
TEST_F(DownloadWaitTest, KeysDuringTheRequestAndFirstResponseWaitsStayInTheBuffer) {
  Machine.PressKeyAt(Machine.Now() + kSecond, SCAN_F6);
  Machine.At(Machine.Now() + 2 * kSecond, [] { HttpRequestNotify(NULL, NULL); });
  EXPECT_EQ(Wait(DownloadWaitRequest, &gHttpRequestDone), DownloadWaitDone);
  AnswerAfter(kSecond);
  EXPECT_EQ(Wait(DownloadWaitFirstResponse), DownloadWaitDone);
  EXPECT_EQ(Wait(DownloadWaitFirstResponse), DownloadWaitDone);
  EXPECT_EQ(Machine.PendingKeys(), 1u);
  EXPECT_EQ(Wait(DownloadWaitLaterPiece), DownloadWaitCancelled) << "seen at the first later piece";
}

}  // namespace
