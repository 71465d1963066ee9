// The status dialog: its place, frame and rows on an 80x25 screen, and its life cycle.
#include <regex>
#include <string>

#include "platform/kit/String.h"
#include "tests/ui/ConsoleFixture.h"
#include "ui/ConsoleOutput.h"

namespace {

// The dialog's attribute differs from the one behind it in both colours, so a cell drawn or missed
// by mistake shows even where the character is the same.
constexpr UINT8 kDialogAttribute = EFI_LIGHTGRAY | EFI_BACKGROUND_BLUE;
constexpr UINT8 kBehindAttribute = EFI_BLUE | EFI_BACKGROUND_LIGHTGRAY;

class DialogTest : public test::ConsoleMachine {
 protected:
  // Something to draw the dialog over: every row full of its letter.
  void FillScreen() {
    SetTextAttribute(kBehindAttribute);
    for (UINTN Row = 0; Row < 25; Row++) {
      // The last row gets only 79 characters, because writing into the screen's last cell would
      // move the cursor on and scroll everything up a row.
      std::u16string Text(Row == 24 ? 79 : 80, static_cast<char16_t>(u'a' + Row));
      PrintStringAt(0, Row, Text.c_str());
    }
    SetTextAttribute(EFI_LIGHTGRAY);
  }

  // A status buffer as the flows fill it.
  struct StatusLine {
    CHAR16 Text[STATUS_LINE_CHARACTERS];
    // The buffer is filled with '#' before the copy, so the cells after the terminator hold
    // something too. Content has to leave room for its terminator.
    explicit StatusLine(const std::u16string &Content) {
      for (CHAR16 &Char : Text) Char = u'#';
      StrnCpyS(Text, STATUS_LINE_CHARACTERS, Content.c_str(), STATUS_LINE_CHARACTERS);
    }
    // Looks at the whole array instead of stopping at the first zero, so a buffer with only its
    // first character cleared doesn't pass.
    bool Zeroed() const {
      for (CHAR16 Char : Text) {
        if (Char != 0) return false;
      }
      return true;
    }
  };
};

// The dialog starts at column (80 - 66) / 2 = 7 and row (25 - 5) / 2 = 10. The text area begins
// one cell further in on both axes, which leaves 64 columns and the three rows 11 to 13.
TEST_F(DialogTest, IsPlacedInTheMiddleOfTheScreen) {
  PopupDialogSmallOneRow();
  const POPUP_DIALOG_SMALL *Dialog = PopupDialogSmallThreeRows;
  ASSERT_NE(Dialog, nullptr);
  EXPECT_EQ(Dialog->Column, 7u);
  EXPECT_EQ(Dialog->Row, 10u);
  EXPECT_EQ(Dialog->Width, 66u);
  EXPECT_EQ(Dialog->Height, 5u);
  EXPECT_EQ(Dialog->Foreground | Dialog->Background, kDialogAttribute);
  EXPECT_EQ(Dialog->TextColumn, 8u);
  EXPECT_EQ(Dialog->TextRow, 11u);
  EXPECT_TRUE(std::regex_search(Log(), std::regex("Allocate: PopupDialogSmallOneRow\\(\\) PopupDialogSmallThreeRows "
                                                  "[0-9a-f]+\n")));
}

// The screen is filled first, so that blanks drawn inside the frame and stray cells outside it can
// both be seen.
TEST_F(DialogTest, TheFrameCoversItsRectangleAndNothingElse) {
  FillScreen();
  test::Snapshot Before = test::TakeSnapshot(Screen());
  PopupDialogSmallOneRow();
  DrawDialogFrameThree();

  sim::Console &S = Screen();
  EXPECT_EQ(test::Cells(S, 7, 10, 66), u"\x2554" + std::u16string(64, u'\x2550') + u"\x2557");
  for (UINTN Row = 11; Row <= 13; Row++) {
    EXPECT_EQ(test::Cells(S, 7, Row, 66), u"\x2551" + std::u16string(64, u' ') + u"\x2551") << "row " << Row;
  }
  EXPECT_EQ(test::Cells(S, 7, 14, 66), u"\x255A" + std::u16string(64, u'\x2550') + u"\x255D");
  for (UINTN Row = 10; Row <= 14; Row++) {
    EXPECT_TRUE(test::AllInAttribute(S, 7, Row, 66, kDialogAttribute)) << "row " << Row;
  }
  for (UINTN Row = 0; Row < 25; Row++) {
    for (UINTN Column = 0; Column < 80; Column++) {
      // The far edges are inclusive: 10 + 5 - 1 = 14 and 7 + 66 - 1 = 72.
      bool Inside = Row >= 10 && Row <= 14 && Column >= 7 && Column <= 72;
      if (!Inside) {
        ASSERT_TRUE(test::SameCell(S.At(Column, Row), Before.At(Column, Row))) << Column << "," << Row;
      }
    }
  }
  EXPECT_EQ(S.Attribute(), EFI_LIGHTGRAY) << "the attribute is put back";
  std::string Log = this->Log();
  EXPECT_TRUE(std::regex_search(Log, std::regex("Allocate: DrawDialogFrameThree\\(\\) StrMsgFilling [0-9a-f]+\n"
                                                "Free: DrawDialogFrameThree\\(\\) StrMsgFilling [0-9a-f]+\n")));
}

TEST_F(DialogTest, ATextIsCentredOnItsRowAndTheBufferComesBackEmpty) {
  PopupDialogSmallOneRow();
  DrawDialogFrameThree();
  StatusLine Line(u"Twenty characters..");
  // The literal has 19 characters, so this overwrites its terminator, and the next line must set a
  // new one in front of the '#' filling.
  Line.Text[19] = u'!';  // 20 characters
  Line.Text[20] = 0;
  DrawDialogSmallThreeRows(Line.Text, 2);

  // Twenty characters in 64 columns leave 22 on either side: 8 + 22 = 30, so the text covers
  // columns 30 to 49 and its neighbours 29 and 50 are blank.
  EXPECT_EQ(Screen().RowAscii(12).substr(30, 20), "Twenty characters..!");
  EXPECT_EQ(Screen().At(29, 12).Char, u' ');
  EXPECT_EQ(Screen().At(50, 12).Char, u' ');
  EXPECT_TRUE(test::AllInAttribute(Screen(), 8, 12, 64, kDialogAttribute));
  EXPECT_TRUE(Line.Zeroed()) << "all 80 characters";
  EXPECT_EQ(Screen().Attribute(), EFI_LIGHTGRAY);
  EXPECT_TRUE(std::regex_search(Log(), std::regex("Allocate: DrawDialogSmallThreeRows\\(\\) StrMsgFilling [0-9a-f]+\n"
                                                  "Free: DrawDialogSmallThreeRows\\(\\) StrMsgFilling [0-9a-f]+\n")));
}

// The 60 letters cover columns 10 to 69 and "ok" only 39 and 40, so without blanking most of the
// longer text would remain around it.
TEST_F(DialogTest, ANewTextBlanksTheRowFirst) {
  PopupDialogSmallOneRow();
  DrawDialogFrameThree();
  StatusLine Long(std::u16string(60, u'L'));
  DrawDialogSmallThreeRows(Long.Text, 1);
  StatusLine Short(u"ok");
  DrawDialogSmallThreeRows(Short.Text, 1);
  EXPECT_EQ(Screen().RowAscii(11).substr(8, 64), std::string(31, ' ') + "ok" + std::string(31, ' '));
}

TEST_F(DialogTest, SixtyFourCharactersFillTheRowSixtyFiveAreNotShown) {
  PopupDialogSmallOneRow();
  DrawDialogFrameThree();
  StatusLine Fits(std::u16string(64, u'F'));
  DrawDialogSmallThreeRows(Fits.Text, 3);
  // RowAscii gives "?" for a character outside ASCII, here the side borders, which a full row must
  // leave in place.
  EXPECT_EQ(Screen().RowAscii(13).substr(7, 66), "?" + std::string(64, 'F') + "?");
  EXPECT_TRUE(Fits.Zeroed());

  // One character too many isn't cut off to fit: the whole text is refused and logged, and the
  // buffer is zeroed as usual.
  StatusLine TooLong(std::u16string(65, u'X'));
  DrawDialogSmallThreeRows(TooLong.Text, 3);
  EXPECT_EQ(Screen().RowAscii(13).substr(8, 64), std::string(64, 'F')) << "the row keeps what it showed";
  EXPECT_TRUE(TooLong.Zeroed());
  EXPECT_NE(Log().find("DEBUG: DrawDialogSmallThreeRows(): message overflow [65] [" + std::string(65, 'X') + "]\n"),
            std::string::npos);
}

TEST_F(DialogTest, ABufferWithoutTerminatorIsReadNoFurtherThanItsEighty) {
  PopupDialogSmallOneRow();
  // The eight extra characters show whether anything is read or written past the 80 that the
  // function may touch. Without a terminator the length is taken as 80, which is more than 64, so
  // the text is logged and not drawn.
  CHAR16 Buffer[STATUS_LINE_CHARACTERS + 8];
  for (CHAR16 &Char : Buffer) Char = u'U';
  DrawDialogSmallThreeRows(Buffer, 1);
  EXPECT_NE(Log().find("message overflow [80] [" + std::string(80, 'U') + "]\n"), std::string::npos);
  for (UINTN Index = 0; Index < STATUS_LINE_CHARACTERS; Index++) ASSERT_EQ(Buffer[Index], 0);
  EXPECT_EQ(Buffer[STATUS_LINE_CHARACTERS], u'U') << "nothing past the buffer is touched";
}

TEST_F(DialogTest, WithoutADialogOrAValidRowNothingIsDrawnAndTheBufferIsStillZeroed) {
  FillScreen();
  test::Snapshot Before = test::TakeSnapshot(Screen());
  // Compares the whole screen with the snapshot, so a cell changed anywhere makes it false.
  auto Unchanged = [&] {
    test::Snapshot After = test::TakeSnapshot(Screen());
    for (size_t Index = 0; Index < After.Cells.size(); Index++) {
      if (!test::SameCell(After.Cells[Index], Before.Cells[Index])) return false;
    }
    return true;
  };

  // These first calls come before any dialog exists; the ones further down have a dialog but a
  // wrong row. The buffer must be zeroed either way, so a caller can reuse it without checking
  // whether anything was drawn.
  DrawDialogFrameThree();
  StatusLine NoDialog(u"Unknown Error.");
  DrawDialogSmallThreeRows(NoDialog.Text, 3);
  EXPECT_TRUE(Unchanged());
  EXPECT_TRUE(NoDialog.Zeroed());

  PopupDialogSmallOneRow();
  // 0 and 4 lie right next to the valid rows 1 to 3.
  for (UINTN Row : {0u, 4u, 100u}) {
    StatusLine Line(u"text");
    DrawDialogSmallThreeRows(Line.Text, Row);
    EXPECT_TRUE(Line.Zeroed()) << "row " << Row;
  }
  EXPECT_TRUE(Unchanged()) << "a row outside 1 to 3 is not drawn";
  // Passes when the call simply returns: with no buffer there is nothing to draw or to zero.
  DrawDialogSmallThreeRows(nullptr, 1);
}

// CleanUpDialogSmall resets the global pointer, which is what makes a second call harmless. Dialog
// is used after the free only as an address to look up and is not read through.
TEST_F(DialogTest, CleanUpFreesTheRecordOnceAndTheSecondCallDoesNothing) {
  PopupDialogSmallOneRow();
  const POPUP_DIALOG_SMALL *Dialog = PopupDialogSmallThreeRows;
  size_t LiveWithDialog = Machine.Memory().Live().size();
  CleanUpDialogSmall();
  EXPECT_EQ(PopupDialogSmallThreeRows, nullptr);
  EXPECT_EQ(Machine.Memory().Live().size(), LiveWithDialog - 1);
  EXPECT_FALSE(Machine.Memory().IsLive(Dialog));
  std::string After = Log();
  CleanUpDialogSmall();
  EXPECT_EQ(Log(), After) << "no second trace line";
  EXPECT_TRUE(std::regex_search(After, std::regex("Free: CleanUpDialogSmall\\(\\) PopupDialogSmallThreeRows  "
                                                  "[0-9a-f]+\n$")));
}

TEST_F(DialogTest, ASecondDialogReplacesTheFirstWithoutALeak) {
  PopupDialogSmallOneRow();
  // Counted with the first dialog in place, so an equal count afterwards means that only one
  // record is alive.
  size_t Live = Machine.Memory().Live().size();
  PopupDialogSmallOneRow();
  EXPECT_EQ(Machine.Memory().Live().size(), Live);
}

// Later status calls must cope with a missing dialog, as creating it reports no failure except
// through the null pointer.
TEST_F(DialogTest, NoMemoryForTheRecordMeansNoDialog) {
  Machine.Memory().FailNthAllocation(1);
  gDebugMode = FALSE;  // the log's own allocations would come first
  PopupDialogSmallOneRow();
  EXPECT_EQ(PopupDialogSmallThreeRows, nullptr);
  StatusLine Line(u"text");
  DrawDialogSmallThreeRows(Line.Text, 1);
  EXPECT_TRUE(Line.Zeroed());
}

}  // namespace
