// Machine::Boot with an image of the tests' own (tests/sim/probe), whose load options say
// what it does, and with the application's image.
#include <gtest/gtest.h>

#include <string>

#include "MachineFixture.h"

namespace {

using sim::Outcome;

class BootTest : public ::testing::Test {
 protected:
  // The load options must be in place before BootImage, because the probe image picks its
  // behaviour from them, such as "reset" or "echo".
  Outcome Boot(const std::u16string &Options) {
    M.SetLoadOptionsText(Options);
    return M.BootImage(SIM_PROBE_IMAGE_PATH);
  }
  // Searches the whole transcript, which carries on from boot to boot on the same machine, so text
  // from an earlier boot in the test also matches.
  bool Printed(const std::u16string &Text) const { return M.ConsoleTranscript().find(Text) != std::u16string::npos; }

  sim::Machine M;
};

TEST_F(BootTest, AResetEndsTheRunWithoutUnwindingTheImageAndTheNextBootIsFresh) {
  ASSERT_EQ(Boot(u"reset"), Outcome::Reset);
  ASSERT_NE(M.LastReset(), nullptr);
  EXPECT_EQ(M.LastReset()->Type, EfiResetWarm);
  EXPECT_EQ(M.LastReset()->Status, EFI_ABORTED);
  EXPECT_FALSE(Printed(u"destructor ran"));

  ASSERT_EQ(Boot(u"reset"), Outcome::Reset);
  // Both boots add to one transcript. A counter that survived the reset would have made the second
  // line "boot 2".
  EXPECT_EQ(M.ConsoleTranscript(), u"boot 1\r\nboot 1\r\n");  // the image's counter starts afresh
  EXPECT_TRUE(M.LiveAllocationsAtEnd().empty());
}

TEST_F(BootTest, ReturningOrExitingGivesTheStatus) {
  EXPECT_EQ(Boot(u"return"), Outcome::Returned);
  EXPECT_EQ(M.ReturnedStatus(), EFI_NOT_FOUND);
  EXPECT_EQ(M.LastReset(), nullptr);
  EXPECT_EQ(Boot(u"exit"), Outcome::Returned);
  EXPECT_EQ(M.ReturnedStatus(), EFI_ABORTED);
  EXPECT_FALSE(Printed(u"Exit returned"));
}

TEST_F(BootTest, AWaitForKeysReturnsToTheTestUntilTheKeysAreThere) {
  // With no key queued the image cannot go on, so control comes back here with the run suspended.
  // Resume continues that same run: "ab" is echoed and it waits again, then "q" makes it return.
  ASSERT_EQ(Boot(u"echo"), Outcome::WaitingForKey);
  EXPECT_EQ(M.LastOutcome(), Outcome::WaitingForKey);
  M.TypeText(u"ab");
  ASSERT_EQ(M.Resume(), Outcome::WaitingForKey);
  EXPECT_EQ(M.ConsoleTranscript(), u"boot 1\r\nab");
  // Row 0 holds "boot 1", so the echo starts on row 1.
  EXPECT_EQ(M.Screen().RowAscii(1).substr(0, 2), "ab");
  M.TypeText(u"q");
  ASSERT_EQ(M.Resume(), Outcome::Returned);
  EXPECT_EQ(M.ReturnedStatus(), EFI_SUCCESS);
  // The image has returned, so there is no waiting run left to resume.
  EXPECT_THROW(M.Resume(), std::logic_error);
}

TEST_F(BootTest, KeysTimedForLaterEndTheWaitInVirtualTime) {
  M.PressKeyAt(sim::Seconds(30), SCAN_NULL, u'x');
  M.PressKeyAt(sim::Seconds(40), SCAN_NULL, u'q');
  ASSERT_EQ(Boot(u"echo"), Outcome::Returned);
  EXPECT_TRUE(Printed(u"x"));
  // The clock stands at the time of the key that ended the run, 40 virtual seconds, and the wait
  // for "x" at 30 did not hand control back to the test.
  EXPECT_EQ(M.Now(), sim::Seconds(40));
}

TEST_F(BootTest, APollingLoopWaitsForKeysLikeWaitForEvent) {
  ASSERT_EQ(Boot(u"spin"), Outcome::WaitingForKey);
  M.PressKey(SCAN_ESC);
  EXPECT_EQ(M.Resume(), Outcome::Returned);
}

TEST_F(BootTest, WaitsThatCannotEnd) {
  EXPECT_EQ(Boot(u"stuck"), Outcome::Stuck);
  EXPECT_EQ(M.StuckReason(), "waits for events that nothing can signal");

  // The limit is a point on the virtual clock, not a duration, hence the addition to Now.
  M.SetTimeLimit(M.Now() + sim::Seconds(60));
  EXPECT_EQ(Boot(u"forever"), Outcome::Stuck);
  EXPECT_EQ(M.StuckReason(), "the virtual time limit was reached");

  // The watchdog the firmware armed before starting the image.
  M.SetTimeLimit(sim::Seconds(3600));
  // The earlier boots have already moved the clock, so the watchdog's 300 seconds are measured as
  // a difference from here.
  uint64_t Start = M.Now();
  EXPECT_EQ(Boot(u"watchdog"), Outcome::Reset);
  ASSERT_NE(M.LastReset(), nullptr);
  EXPECT_TRUE(M.LastReset()->ByWatchdog);
  EXPECT_EQ(M.Now() - Start, sim::Seconds(300));
}

TEST_F(BootTest, WhatTheImageLeftBehindGoesWithIt) {
  // Counted before the boot, so that a handle the image leaves installed would show as a surplus
  // afterwards.
  size_t Handles = M.Handles().size();
  ASSERT_EQ(Boot(u"leave"), Outcome::Reset);
  ASSERT_EQ(M.LiveAllocationsAtEnd().size(), 1u);
  EXPECT_EQ(M.LiveAllocationsAtEnd()[0].Size, 24u);
  EXPECT_EQ(M.LiveAllocationsAtEnd()[0].Type, EfiLoaderData);
  EXPECT_EQ(M.Handles().size(), Handles);  // its protocol, and the handle made for it

  // Its ticking timer would call into the unloaded image.
  ASSERT_EQ(Boot(u"forever"), Outcome::Stuck);
  EXPECT_FALSE(Printed(u"tick"));
  EXPECT_TRUE(M.Memory().Live().empty());  // a boot starts with an empty pool
}

TEST_F(BootTest, AWaitingRunEndsWithANewBootOrTheMachine) {
  ASSERT_EQ(Boot(u"echo"), Outcome::WaitingForKey);
  // The echo run is still waiting here, and this boot has to end it before it can start its own.
  ASSERT_EQ(Boot(u"reset"), Outcome::Reset);
  {
    // Leaving this scope destroys Other while its image still waits, which covers the end of a run
    // by the destructor.
    sim::Machine Other;
    Other.SetLoadOptionsText(u"echo");
    ASSERT_EQ(Other.BootImage(SIM_PROBE_IMAGE_PATH), Outcome::WaitingForKey);
  }
  ASSERT_EQ(Boot(u"reset"), Outcome::Reset);
  // One line from the abandoned echo run and one from each reset; Other wrote to its own
  // transcript.
  EXPECT_EQ(M.ConsoleTranscript(), u"boot 1\r\nboot 1\r\nboot 1\r\n");
}

// The application itself: only what stays true as it grows.
TEST(ApplicationBootTest, BootsTwiceOnOneMachine) {
  sim::Machine M;
  Outcome First = M.Boot();
  ASSERT_NE(First, Outcome::Stuck) << M.StuckReason();
  ASSERT_NE(First, Outcome::Running);
  size_t Printed = M.ConsoleTranscript().size();
  EXPECT_GT(Printed, 0u);
  // An image waiting for a key is still running and may rightly hold memory, so leaks are checked
  // only once the run has ended.
  if (First != Outcome::WaitingForKey) EXPECT_TRUE(M.LiveAllocationsAtEnd().empty());

  EXPECT_EQ(M.Boot(), First);
  EXPECT_GT(M.ConsoleTranscript().size(), Printed);
  if (First != Outcome::WaitingForKey) EXPECT_TRUE(M.LiveAllocationsAtEnd().empty());
  EXPECT_TRUE(M.Memory().Errors().empty());
}

}  // namespace
