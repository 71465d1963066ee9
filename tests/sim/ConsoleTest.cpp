/*
 * Drives the simulated text console through the UEFI text output protocol and checks the result
 * from the simulator's side. Tests write with Out or call Con directly, then read cells, cursor,
 * attribute and transcript back from Screen. Con->Mode, the record a UEFI program sees, and Screen
 * describe the same state, so several tests compare both. Faults are injected through Screen and
 * then observed as status codes from Con.
 */
#include <gtest/gtest.h>

#include "MachineFixture.h"

namespace {

class ConsoleTest : public AttachedMachine {
 protected:
  // The base class is constructed before these members, so M and St can be used here. St->ConOut
  // has to be set by the base constructor; setting it in SetUp would be too late for Con.
  sim::Console &Screen = M.Screen();
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Con = St->ConOut;
};

TEST_F(ConsoleTest, StartsInTheLargerModeWithItsModeRecordFilledIn) {
  EXPECT_EQ(Screen.Mode(), 1);
  EXPECT_EQ(Screen.Columns(), 80u);
  EXPECT_EQ(Screen.Rows(), 50u);
  // MaxMode is a count, so the valid mode numbers are 0 and 1.
  EXPECT_EQ(Con->Mode->MaxMode, 2);
  EXPECT_EQ(Con->Mode->Mode, 1);
  EXPECT_EQ(Con->Mode->Attribute, EFI_TEXT_ATTR(EFI_LIGHTGRAY, EFI_BLACK));
  EXPECT_TRUE(Con->Mode->CursorVisible);
  EXPECT_EQ(St->StdErr, Con);
}

TEST_F(ConsoleTest, LineFeedKeepsTheColumnAndCarriageReturnGoesToColumnZero) {
  // The line feed moves from column 2 of row 0 to column 2 of row 1, so "cd" fills columns 2 and 3
  // and leaves the cursor at 4.
  Out(u"ab\ncd");
  EXPECT_EQ(Screen.RowAscii(0).substr(0, 4), "ab  ");
  EXPECT_EQ(Screen.RowAscii(1).substr(0, 4), "  cd");
  EXPECT_EQ(Con->Mode->CursorColumn, 4);
  EXPECT_EQ(Con->Mode->CursorRow, 1);

  // After "xy" the backspace steps from column 2 to 1 without erasing; Z then replaces y and the
  // cursor is at 2 again.
  Out(u"\r\nxy\bZ");
  EXPECT_EQ(Screen.RowAscii(2).substr(0, 3), "xZ ");
  EXPECT_EQ(Screen.CursorColumn(), 2);
  // Text drops the blanks at the end of a row but keeps those at its start.
  EXPECT_EQ(Screen.Text().substr(0, 11), "ab\n  cd\nxZ\n");
}

TEST_F(ConsoleTest, WritingTheLastColumnWrapsToTheNextRow) {
  ASSERT_EQ(Con->SetCursorPosition(Con, 78, 0), EFI_SUCCESS);
  Out(u"ABC");
  EXPECT_EQ(Screen.At(78, 0).Char, u'A');
  EXPECT_EQ(Screen.At(79, 0).Char, u'B');
  EXPECT_EQ(Screen.At(0, 1).Char, u'C');
  EXPECT_EQ(Screen.CursorColumn(), 1);
  EXPECT_EQ(Screen.CursorRow(), 1);
}

TEST_F(ConsoleTest, MovingBelowTheLastRowScrollsUpOneRow) {
  // A grid of 6 columns by 3 rows lets a few characters reach the bottom and the right edge.
  Screen.SetModes({{6, 3}}, 0);
  Out(u"r0\r\nr1\r\nr2");
  Con->SetAttribute(Con, EFI_TEXT_ATTR(EFI_WHITE, EFI_BLUE));
  Out(u"\r\nr3");
  EXPECT_EQ(Screen.Text(), "r1\nr2\nr3");
  EXPECT_EQ(Screen.CursorRow(), 2);
  // "r3" covers columns 0 and 1, so column 5 shows what the scroll itself filled in: the current
  // attribute, not the one of the older rows.
  EXPECT_EQ(Screen.At(5, 2).Attribute, EFI_TEXT_ATTR(EFI_WHITE, EFI_BLUE));  // the row scrolled in

  // Filling the bottom row to its last cell scrolls as well.
  Out(u"\rABCDEF");
  // F lands in column 5, the last one, and the wrap scrolls at once instead of waiting for another
  // character. That pushes out "r1" and leaves an empty bottom row.
  EXPECT_EQ(Screen.Text(), "r2\nABCDEF\n");
  EXPECT_EQ(Screen.CursorColumn(), 0);
  EXPECT_EQ(Screen.CursorRow(), 2);
}

TEST_F(ConsoleTest, CellsKeepTheCharacterAndTheAttributeTheyWereWrittenWith) {
  Con->SetAttribute(Con, EFI_TEXT_ATTR(EFI_YELLOW, EFI_BLUE));
  Out(u"\u250C\u2500x");
  EXPECT_EQ(Screen.At(0, 0).Char, u'\u250C');
  EXPECT_EQ(Screen.At(1, 0).Char, u'\u2500');
  // Yellow 0xE in the low four bits and blue 0x1 above them.
  EXPECT_EQ(Screen.At(1, 0).Attribute, 0x1E);
  EXPECT_EQ(Screen.At(3, 0).Attribute, EFI_TEXT_ATTR(EFI_LIGHTGRAY, EFI_BLACK));
  EXPECT_EQ(Screen.RowAscii(0).substr(0, 3), "??x");
  // Text is UTF-8: each box character takes three bytes, so 3 + 3 + 1 gives 7. RowAscii puts a
  // question mark in their place.
  EXPECT_EQ(Screen.Text().substr(0, 7), "\u250C\u2500x");
  EXPECT_EQ(Con->SetAttribute(Con, 0x80), EFI_UNSUPPORTED);
  // The refused 0x80 must leave the earlier attribute in force.
  EXPECT_EQ(Screen.Attribute(), 0x1E);
}

TEST_F(ConsoleTest, SetModeSwitchesAndClearsWithTheCurrentAttribute) {
  Out(u"text");
  Con->SetAttribute(Con, 0x17);
  ASSERT_EQ(Con->SetMode(Con, 0), EFI_SUCCESS);
  EXPECT_EQ(Screen.Rows(), 25u);
  EXPECT_EQ(Con->Mode->Mode, 0);
  // 25 empty rows joined by 24 line feeds.
  EXPECT_EQ(Screen.Text(), std::string(24, '\n'));
  EXPECT_EQ(Screen.At(79, 24).Attribute, 0x17);
  EXPECT_EQ(Screen.CursorColumn(), 0);

  Out(u"kept");
  EXPECT_EQ(Con->SetMode(Con, 2), EFI_UNSUPPORTED);
  Screen.FailSetMode(EFI_DEVICE_ERROR);
  EXPECT_EQ(Con->SetMode(Con, 1), EFI_DEVICE_ERROR);
  EXPECT_EQ(Screen.Mode(), 0);
  EXPECT_EQ(Screen.RowAscii(0).substr(0, 4), "kept");
  // The history records requests, not successes: 0 was set, 2 was refused and 1 failed by
  // injection. The starting mode is not in it.
  EXPECT_EQ(Screen.SetModeHistory(), (std::vector<INT32>{0, 2, 1}));
}

TEST_F(ConsoleTest, QueryModeAnswersForEachModeAndFailsWhereTold) {
  UINTN Columns = 0, Rows = 0;
  ASSERT_EQ(Con->QueryMode(Con, 0, &Columns, &Rows), EFI_SUCCESS);
  EXPECT_EQ(Rows, 25u);
  ASSERT_EQ(Con->QueryMode(Con, 1, &Columns, &Rows), EFI_SUCCESS);
  EXPECT_EQ(Columns, 80u);
  EXPECT_EQ(Rows, 50u);
  EXPECT_EQ(Con->QueryMode(Con, 2, &Columns, &Rows), EFI_UNSUPPORTED);
  Screen.FailQueryMode(1, EFI_DEVICE_ERROR);
  EXPECT_EQ(Con->QueryMode(Con, 1, &Columns, &Rows), EFI_DEVICE_ERROR);
  // The injected fault belongs to mode 1, so mode 0 still answers.
  EXPECT_EQ(Con->QueryMode(Con, 0, &Columns, &Rows), EFI_SUCCESS);
}

TEST_F(ConsoleTest, CursorPositionOffTheScreenIsRefused) {
  EXPECT_EQ(Con->SetCursorPosition(Con, 80, 0), EFI_UNSUPPORTED);
  EXPECT_EQ(Con->SetCursorPosition(Con, 0, 50), EFI_UNSUPPORTED);
  ASSERT_EQ(Con->SetCursorPosition(Con, 79, 49), EFI_SUCCESS);
  EXPECT_EQ(Con->Mode->CursorColumn, 79);
  EXPECT_EQ(Con->Mode->CursorRow, 49);
}

TEST_F(ConsoleTest, ClearScreenResetAndEnableCursor) {
  Con->SetAttribute(Con, 0x4F);
  Out(u"abc");
  Con->ClearScreen(Con);
  EXPECT_EQ(Screen.ClearScreenCalls(), 1u);
  EXPECT_EQ(Screen.At(0, 0).Char, u' ');
  EXPECT_EQ(Screen.At(0, 0).Attribute, 0x4F);
  EXPECT_EQ(Screen.CursorColumn(), 0);

  Con->EnableCursor(Con, FALSE);
  EXPECT_FALSE(Screen.CursorVisible());
  Out(u"x");
  Con->Reset(Con, FALSE);
  EXPECT_EQ(Screen.Attribute(), EFI_TEXT_ATTR(EFI_LIGHTGRAY, EFI_BLACK));
  EXPECT_EQ(Screen.At(0, 0).Char, u' ');
}

TEST_F(ConsoleTest, CharactersWithoutAGlyphAreStoredButReported) {
  EXPECT_EQ(Con->TestString(Con, u"Boot \u2502 \u00E9\r\n"), EFI_SUCCESS);
  EXPECT_EQ(Con->TestString(Con, u"\u4E2D"), EFI_UNSUPPORTED);
  // The status is a warning, not an error: the text is written all the same, as the cell at column
  // 1 shows.
  EXPECT_EQ(Out(u"a\u4E2D"), EFI_WARN_UNKNOWN_GLYPH);
  EXPECT_EQ(Screen.At(1, 0).Char, u'\u4E2D');
}

TEST_F(ConsoleTest, TheTranscriptKeepsEveryTextInOrder) {
  Out(u"one\n");
  // Clearing between the two texts shows that the transcript does not depend on what is still on
  // the screen.
  Con->ClearScreen(Con);
  Out(u"two");
  EXPECT_EQ(Screen.Transcript(), u"one\ntwo");
  EXPECT_EQ(M.ConsoleTranscript(), u"one\ntwo");
}

}  // namespace
