// The 80x25 text mode: which mode is chosen, what happens without one, and failures.
#include "tests/ui/ConsoleFixture.h"
#include "ui/ConsoleMode.h"
#include "ui/ConsoleOutput.h"

namespace {

class ConsoleModeTest : public test::ConsoleMachine {};

// Modes 2 and 3 are both 80x25. The history holds a single entry, so the second match isn't tried
// after the first.
TEST_F(ConsoleModeTest, TheLowerOfTwoMatchingModesIsChosen) {
  Screen().SetModes({{80, 50}, {100, 31}, {80, 25}, {80, 25}}, 0);
  EXPECT_EQ(SetRowColMode(), EFI_SUCCESS);
  EXPECT_EQ(Screen().Mode(), 2);
  EXPECT_EQ(Screen().SetModeHistory(), std::vector<INT32>{2});
}

TEST_F(ConsoleModeTest, TheModeIsSetAgainWhenTheConsoleIsInItAlready) {
  Screen().SetModes({{80, 25}}, 0);
  PrintStringAt(3, 3, u"left over");
  EXPECT_EQ(SetRowColMode(), EFI_SUCCESS);
  EXPECT_EQ(Screen().SetModeHistory(), std::vector<INT32>{0});
  EXPECT_EQ(Screen().Text(), std::string(24, '\n')) << "the firmware clears the screen on SetMode";
}

// The 25x80 mode makes sure that columns and rows aren't mixed up. Finding no match counts as
// success, so a caller can't tell from the status that the screen has another size.
TEST_F(ConsoleModeTest, WithoutAnEightyByTwentyFiveModeTheModeStays) {
  Screen().SetModes({{80, 50}, {100, 31}, {25, 80}}, 1);
  EXPECT_EQ(SetRowColMode(), EFI_SUCCESS);
  EXPECT_EQ(Screen().Mode(), 1);
  EXPECT_TRUE(Screen().SetModeHistory().empty());
}

// Mode 1 would match, but its size can't be learnt, so the search goes on to mode 2.
TEST_F(ConsoleModeTest, AModeThatCannotBeQueriedIsSkippedAndLogged) {
  Screen().SetModes({{80, 50}, {80, 25}, {80, 25}}, 0);
  Screen().FailQueryMode(1, EFI_DEVICE_ERROR);
  EXPECT_EQ(SetRowColMode(), EFI_SUCCESS);
  EXPECT_EQ(Screen().Mode(), 2);
  EXPECT_EQ(LogLines(), std::vector<std::string>{"DEBUG: QueryMode Failed: Mode: 1, Row: 0, Col: 0"});
}

TEST_F(ConsoleModeTest, AFailedSetModeIsLoggedAndAnswered) {
  Screen().SetModes({{80, 50}, {80, 25}}, 0);
  Screen().FailSetMode(EFI_DEVICE_ERROR);
  EXPECT_EQ(SetRowColMode(), EFI_DEVICE_ERROR);
  // The history records the attempt although it failed. The 7 in the log is EFI_DEVICE_ERROR
  // without its error bit.
  EXPECT_EQ(Screen().SetModeHistory(), std::vector<INT32>{1}) << "no other mode is tried";
  EXPECT_EQ(LogLines(), std::vector<std::string>{"DEBUG: SetRowColMode(): ERROR: SetMode Failed [7]"});
}

// RestoreTextMode depends on an earlier SaveTextMode. It sets the mode even when nothing changed,
// because setting it is what wipes the menu's text.
TEST_F(ConsoleModeTest, RestoreSetsTheStartUpModeEvenWhenItIsCurrent) {
  Screen().SetModes({{80, 25}, {80, 50}}, 0);
  SaveTextMode();
  PrintStringAt(0, 0, u"menu");
  RestoreTextMode();
  EXPECT_EQ(Screen().SetModeHistory(), std::vector<INT32>{0});
  EXPECT_EQ(Screen().RowAscii(0), std::string(80, ' '));
}

}  // namespace
