// Positioned output.
#include "tests/ui/ConsoleFixture.h"
#include "ui/ConsoleOutput.h"

namespace {

class ConsoleOutputTest : public test::ConsoleMachine {};

// The "%s" must come out literally: the text is printed as data and not taken as a format.
TEST_F(ConsoleOutputTest, PrintsAtThePositionInTheCurrentAttribute) {
  SetTextAttribute(EFI_WHITE | EFI_BACKGROUND_LIGHTGRAY);
  PrintStringAt(10, 4, u"%s is printed as it is");
  PrintCharAt(79, 3, u'\x2510');
  EXPECT_EQ(Screen().RowAscii(4).substr(10, 22), "%s is printed as it is");
  EXPECT_EQ(Screen().At(79, 3).Char, u'\x2510');
  EXPECT_TRUE(test::AllInAttribute(Screen(), 10, 4, 22, EFI_WHITE | EFI_BACKGROUND_LIGHTGRAY));
}

// Column 80 and row 25 are the first positions off the screen. The initial text leaves the cursor
// at column 8 of row 2, where output would land if a rejected position were ignored.
TEST_F(ConsoleOutputTest, AnAbsentTextOrARejectedPositionPrintsNothing) {
  PrintStringAt(2, 2, u"cursor");
  std::string Before = Screen().Text();
  PrintStringAt(5, 5, nullptr);
  PrintStringAt(80, 0, u"off the screen");
  PrintCharAt(0, 25, u'x');
  EXPECT_EQ(Screen().Text(), Before);
}

TEST(CentredStart, DiscardsTheRemainderAndNeverGoesBelowZero) {
  EXPECT_EQ(CentredStart(80, 70), 5u);
  EXPECT_EQ(CentredStart(80, 67), 6u);
  EXPECT_EQ(CentredStart(25, 25), 0u);
  // An unsigned 40 - 66 would wrap around to a huge number, so a too wide item starts at 0.
  EXPECT_EQ(CentredStart(40, 66), 0u);
}

}  // namespace
