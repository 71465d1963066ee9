// The menu loop booted on the simulated machine: the options that end the run, a document and
// back to the menu, a recovery without a network, a failed text mode.
#include <regex>
#include <string>
#include <vector>

#include "sim/GraphicsOutput.h"
#include "sim/Hii.h"
#include "tests/app/KeptAllocations.h"
#include "tests/base/LogFixture.h"
#include "ui/Documents.h"

namespace {

// Both attributes have the same background, so a highlighted entry differs from the others by its
// foreground colour alone.
constexpr UINT8 kMenuAttribute = EFI_BLUE | EFI_BACKGROUND_LIGHTGRAY;
constexpr UINT8 kHighlightAttribute = EFI_WHITE | EFI_BACKGROUND_LIGHTGRAY;
const std::string kRecoveryWired = "Morvex Cloud Rebuild Recovery (Ethernet Only)";
const std::string kHelpCustomerKey = "Please have your customer key ready prior to clicking the link.";

// Runs the whole application on a simulated machine. Boot and Resume return when it waits for a
// key and none is queued, or when it resets. A test queues keys with PressKey, resumes, and then
// looks at the screen, the transcript and the log.
class MenuLoopTest : public ::testing::Test {
 protected:
  MenuLoopTest() { sim::InstallHii(Machine); }

  std::string Log() const { return Stick.ReadFile(test::kLogFile); }
  size_t Count(const std::string &Line) const {
    std::string Text = Log();
    size_t Found = 0;
    // The search continues behind each match, so overlapping occurrences are counted once.
    for (size_t At = Text.find(Line); At != std::string::npos; At = Text.find(Line, At + Line.size())) Found++;
    return Found;
  }
  std::string Row(UINTN Row) { return Machine.Screen().RowAscii(Row); }

  // The menu as every pass opens it, on a machine with no optional mode: the first entry
  // highlighted, its help on the last footer row.
  void ExpectFreshMenu() {
    sim::Console &Screen = Machine.Screen();
    EXPECT_EQ(Screen.Mode(), 0);
    // The entries begin in column 6, the first in row 5 and the next directly below it. Comparing
    // the attributes of both rows shows that exactly the first of these two is highlighted.
    EXPECT_EQ(Row(5).substr(6, kRecoveryWired.size()), kRecoveryWired);
    EXPECT_EQ(Screen.At(6, 5).Attribute, kHighlightAttribute);
    EXPECT_EQ(Row(6).substr(6, 17), "License Agreement");
    EXPECT_EQ(Screen.At(6, 6).Attribute, kMenuAttribute);
    EXPECT_EQ(Row(21).substr(8, kHelpCustomerKey.size()), kHelpCustomerKey);
  }

  // The run ended through the exit path with Status: the line, the start-up mode, the reset,
  // nothing left on the pool but the registry head.
  void ExpectExit(sim::Outcome Outcome, const std::u16string &Line) {
    ASSERT_EQ(Outcome, sim::Outcome::Reset) << Machine.StuckReason();
    EXPECT_EQ(Machine.LastReset()->Type, EfiResetCold);
    const std::u16string &Transcript = Machine.ConsoleTranscript();
    ASSERT_GE(Transcript.size(), Line.size());
    // Only the tail is compared, so any text written after Line fails the test while the output
    // before it is free to vary.
    EXPECT_EQ(Transcript.substr(Transcript.size() - Line.size()), Line) << "the last text written";
    // The menu runs in mode 0 and the machine starts in mode 1, so the last mode set tells whether
    // the exit path restored it.
    EXPECT_EQ(Machine.Screen().SetModeHistory().back(), 1) << "the start-up mode is put back";
    EXPECT_EQ(Machine.Screen().Mode(), 1);
    test::ExpectOnlyTheRegistryHeadLive(Machine.LiveAllocationsAtEnd());
    EXPECT_TRUE(Machine.Memory().Errors().empty());
  }

  // Must stay declared before Stick, whose initializer uses it.
  sim::Machine Machine;
  sim::Volume &Stick = test::AddLogStick(Machine);
};

TEST_F(MenuLoopTest, F6EndsTheRunWithStatusZero) {
  ASSERT_EQ(Machine.Boot(), sim::Outcome::WaitingForKey);
  ExpectFreshMenu();
  EXPECT_EQ(Machine.Screen().SetModeHistory(), std::vector<INT32>{0});
  // Taken while the menu waits, so that the difference after F6 counts the exit's own clears only.
  size_t Clears = Machine.Screen().ClearScreenCalls();

  Machine.PressKey(SCAN_F6);
  ExpectExit(Machine.Resume(), u"Exit App Selected\nApplication terminated [0]\n");
  EXPECT_EQ(Machine.Screen().ClearScreenCalls(), Clears + 1) << "F6 clears the screen";
  // In UEFI a watchdog timeout of 0 means the timer is off, so a long stay in the menu does not
  // reset the machine.
  EXPECT_EQ(Machine.WatchdogTimeout(), 0u);

  std::string Log = this->Log();
  EXPECT_NE(Log.find("DEBUG: Current Console Mode: 1\n"), std::string::npos);
  // 14 is EFI_NOT_FOUND: this machine has no graphics output. The pass logs that and still goes on
  // to the menu.
  EXPECT_NE(Log.find("ERROR: GetGraphicsMode(): LocateProtocol failed: 14\n"
                     "DEBUG: UefiMain(): bootmenu: Status [14]\n"),
            std::string::npos);
  EXPECT_NE(Log.find("DEBUG: UefiMain(): User selected bootoption = [7]\n"), std::string::npos);
  EXPECT_TRUE(std::regex_search(Log, std::regex("Free: CleanUpDialogSmall\\(\\) PopupDialogSmallThreeRows  "
                                                "[0-9a-f]+\n$")))
      << "the exit path frees the dialog";
}

TEST_F(MenuLoopTest, OutsideDebugModeTheExitSaysOnlyTheTerminationLine) {
  // A machine of its own, without the log stick that the fixture adds, which leaves debug mode
  // off. The key is queued before the boot, so Boot runs through to the reset without stopping at
  // the menu.
  sim::Machine Plain;
  sim::InstallHii(Plain);
  Plain.PressKey(SCAN_F6);
  ASSERT_EQ(Plain.Boot(), sim::Outcome::Reset);
  const std::u16string &Transcript = Plain.ConsoleTranscript();
  EXPECT_EQ(Transcript.find(u"Exit App Selected"), std::u16string::npos);
  EXPECT_NE(Transcript.find(u"Application terminated [0]\n"), std::u16string::npos);
  test::ExpectOnlyTheRegistryHeadLive(Plain.LiveAllocationsAtEnd());
}

TEST_F(MenuLoopTest, WithGraphicsOutputThePassLogsItsModes) {
  // The second mode in the list is the one logged as Mode[1]. With the protocol present the pass
  // reports status 0 where a machine without it reports 14.
  auto Graphics = sim::AddGraphicsOutput(Machine, {{1280, 800}, {1024, 768}}, 0);
  Machine.PressKey(SCAN_F6);
  ExpectExit(Machine.Boot(), u"Application terminated [0]\n");
  std::string Log = this->Log();
  EXPECT_NE(Log.find("DEBUG: Mode[1] HorizontalResolution[1024] VerticalResolution[768]\n"), std::string::npos);
  EXPECT_TRUE(std::regex_search(Log, std::regex("Free: GetGraphicsMode\\(\\) Info [0-9a-f]+\n"
                                                "DEBUG: UefiMain\\(\\): bootmenu: Status \\[0\\]\n")));
}

TEST_F(MenuLoopTest, AnyKeyAfterTheLastPageOfADocumentLeadsToAFreshMenu) {
  ASSERT_EQ(Machine.Boot(), sim::Outcome::WaitingForKey);
  // Two steps down from the first entry reach the third, which the log calls option 6: the logged
  // number is not the position in the menu.
  Machine.PressKey(SCAN_DOWN);
  Machine.PressKey(SCAN_DOWN);
  Machine.PressKey(SCAN_NULL, CHAR_CARRIAGE_RETURN);
  // Twelve keys turn pages 1 to 12 and bring up page 13, which is element 12 of the page array.
  // The 'q' that follows is then the key pressed on the last page.
  for (int Page = 1; Page < 13; Page++) Machine.PressKey(SCAN_NULL, u'y');
  Machine.PressKey(SCAN_NULL, u'q');  // after the last page
  ASSERT_EQ(Machine.Resume(), sim::Outcome::WaitingForKey);

  ExpectFreshMenu();
  EXPECT_NE(Machine.ConsoleTranscript().find(gOpenSourceNoticesPages[12]), std::u16string::npos)
      << "the last page was shown";
  EXPECT_EQ(Machine.Screen().SetModeHistory(), (std::vector<INT32>{0, 0, 0}))
      << "the first pass, after the document, the second pass";
  EXPECT_EQ(Count("DEBUG: UefiMain(): User selected bootoption = [6]\n"), 1u);
  // One line per pass, so two show that the menu was opened again. Only one dialog has been freed
  // so far, because the second pass still has its own open.
  EXPECT_EQ(Count("DEBUG: UefiMain(): bootmenu: Status ["), 2u);
  EXPECT_EQ(Count("Free: CleanUpDialogSmall() PopupDialogSmallThreeRows  "), 1u) << "the first pass's dialog";

  // The licence, left on its first page, and out.
  Machine.PressKey(SCAN_DOWN);
  Machine.PressKey(SCAN_NULL, CHAR_CARRIAGE_RETURN);
  Machine.PressKey(SCAN_ESC);
  ASSERT_EQ(Machine.Resume(), sim::Outcome::WaitingForKey);
  ExpectFreshMenu();
  Machine.PressKey(SCAN_F6);
  ExpectExit(Machine.Resume(), u"Application terminated [0]\n");
}

// Whatever the recovery answers, its failure message follows.
TEST_F(MenuLoopTest, ARecoveryWithoutANetworkShowsItsMessageAndReturnsToTheMenu) {
  ASSERT_EQ(Machine.Boot(), sim::Outcome::WaitingForKey);
  Machine.PressKey(SCAN_NULL, CHAR_CARRIAGE_RETURN);
  // Waiting for a key again means that the failure message and its pause are over and the next
  // pass has drawn its menu.
  ASSERT_EQ(Machine.Resume(), sim::Outcome::WaitingForKey);
  ExpectFreshMenu();
  const std::u16string &Transcript = Machine.ConsoleTranscript();
  EXPECT_NE(Transcript.find(u"Network device not found. Please check your PC setting"), std::u16string::npos);
  EXPECT_NE(Transcript.find(u"Generic Error."), std::u16string::npos);
  EXPECT_EQ(Count("DEBUG: UefiMain(): User selected bootoption = [1]\n"), 1u);
  EXPECT_EQ(Count("Should not be here."), 0u);
  Machine.PressKey(SCAN_F6);
  ASSERT_EQ(Machine.Resume(), sim::Outcome::Reset);
  EXPECT_NE(Machine.ConsoleTranscript().find(u"Application terminated [0]\n"), std::u16string::npos);
}

TEST_F(MenuLoopTest, AFailedTextModeEndsTheRunWithItsStatus) {
  // Set before the boot, so that the first pass already meets the failure. The 7 in the
  // termination line and in the log is the low part of EFI_DEVICE_ERROR.
  Machine.Screen().FailSetMode(EFI_DEVICE_ERROR);
  sim::Outcome Outcome = Machine.Boot();
  ASSERT_EQ(Outcome, sim::Outcome::Reset);
  const std::u16string &Transcript = Machine.ConsoleTranscript();
  EXPECT_NE(Transcript.find(u"Application terminated [7]\n"), std::u16string::npos);
  EXPECT_EQ(Machine.Screen().SetModeHistory(), (std::vector<INT32>{0, 1})) << "the mode tried, then the restore";
  test::ExpectOnlyTheRegistryHeadLive(Machine.LiveAllocationsAtEnd());
  EXPECT_NE(Log().find("DEBUG: SetRowColMode(): ERROR: SetMode Failed [7]\n"
                       "DEBUG: UefiMain(): ERROR: SetRowColMode Failed\n"),
            std::string::npos);
  EXPECT_EQ(Log().find("User selected bootoption"), std::string::npos) << "no menu";
}

}  // namespace
