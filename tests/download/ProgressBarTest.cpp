// The progress bar, its row in the dialog and its life cycle.
#include <regex>
#include <string>

#include "download/ProgressLine.h"
#include "tests/download/DownloadScreenFixture.h"

namespace {

constexpr char16_t kEmpty = u'\x2591';
constexpr char16_t kFull = u'\x2588';

// Expected bar with the full cells on the left. FullCells must not exceed PROGRESS_BAR_CELLS, as
// the unsigned subtraction would wrap.
std::u16string Bar(size_t FullCells) {
  return std::u16string(FullCells, kFull) + std::u16string(PROGRESS_BAR_CELLS - FullCells, kEmpty);
}

class ProgressBarTest : public test::DownloadScreen {};

TEST_F(ProgressBarTest, InitAllocatesAnEmptyBar) {
  ProgressBarInit();
  ASSERT_NE(ProgressBar, nullptr);
  // The explicit length takes in the terminator, so the comparison covers it as well as the cells.
  EXPECT_EQ(std::u16string(ProgressBar, PROGRESS_BAR_CELLS + 1), Bar(0) + u'\0');
  EXPECT_TRUE(std::regex_search(Log(), std::regex("Allocate: ProgressBarInit\\(\\) ProgressBar [0-9a-f]+\n")));
}

struct FillCase {
  UINTN Percent;
  size_t FullCells;
  // The number is padded to three places, and 100 has an extra space before it.
  const char16_t *Line;  // row 2 after the bar
};

class ProgressFillTest : public test::DownloadScreen, public ::testing::WithParamInterface<FillCase> {};

// Cells 0 to Percent / 2 are filled, both included, and the count stops at 50: 0 gives 1 cell, 50
// gives 26, 97 gives 49, and 98 and 100 both give 50.
TEST_P(ProgressFillTest, FillsCellsUpToHalfThePercentAndDrawsTheLine) {
  ProgressBarInit();
  ShowDownloadProgress(GetParam().Percent);
  ASSERT_NE(ProgressBar, nullptr);
  EXPECT_EQ(std::u16string(ProgressBar), Bar(GetParam().FullCells));
  EXPECT_EQ(ProgressBar[PROGRESS_BAR_CELLS], 0) << "the terminator stays";
  std::u16string Line = Bar(GetParam().FullCells) + GetParam().Line;
  EXPECT_EQ(DialogRow(2), Line);
  // 50 cells plus four characters make 54; " 100%" has five and makes 55.
  EXPECT_EQ(Line.size(), GetParam().Percent == 100 ? 55u : 54u);
}

INSTANTIATE_TEST_SUITE_P(Percentages, ProgressFillTest,
                         ::testing::Values(FillCase{0, 1, u"  0%"}, FillCase{1, 1, u"  1%"}, FillCase{50, 26, u" 50%"},
                                           FillCase{97, 49, u" 97%"}, FillCase{98, 50, u" 98%"},
                                           FillCase{100, 50, u" 100%"}));

TEST_F(ProgressBarTest, CellsAreNeverEmptiedAndAPercentPastTheEndStopsAtTheLastCell) {
  ProgressBarInit();
  ProgressBarFill(60);
  ProgressBarFill(10);
  // 60 / 2 + 1 = 31 cells, and the later call with 10 leaves them full.
  EXPECT_EQ(std::u16string(ProgressBar), Bar(31));
  ProgressBarFill(250);
  EXPECT_EQ(std::u16string(ProgressBar, PROGRESS_BAR_CELLS + 1), Bar(50) + u'\0');
}

TEST_F(ProgressBarTest, InitOfAnExistingBarEmptiesItInPlace) {
  ProgressBarInit();
  CHAR16 *First = ProgressBar;
  ProgressBarFill(100);
  // Counted after the first init, so that the second one must reuse the buffer to keep the number
  // unchanged.
  uint64_t Allocations = Machine.Memory().AllocationCount();
  ProgressBarInit();
  EXPECT_EQ(ProgressBar, First);
  EXPECT_EQ(Machine.Memory().AllocationCount(), Allocations);
  EXPECT_EQ(std::u16string(ProgressBar), Bar(0));
}

TEST_F(ProgressBarTest, CleanUpFreesTheBarWithItsTraceLine) {
  // Taken before the init, so an equal count afterwards shows that the bar's allocation was
  // released.
  size_t LiveBefore = Machine.Memory().Live().size();
  ProgressBarInit();
  CleanUpProgressBar();
  EXPECT_EQ(ProgressBar, nullptr);
  EXPECT_EQ(Machine.Memory().Live().size(), LiveBefore);
  EXPECT_TRUE(std::regex_search(Log(), std::regex("Free: CleanUpProgressBar\\(\\) ProgressBar [0-9a-f]+\n")));
  CleanUpProgressBar();  // no bar: nothing
  EXPECT_TRUE(Machine.Memory().Errors().empty());
}

TEST_F(ProgressBarTest, WithoutMemoryTheDownloadGoesOnShowingThePercentageAlone) {
  // Must come before the init, whose allocation is the one meant to fail.
  Machine.Memory().FailNthAllocation(1);
  ProgressBarInit();
  EXPECT_EQ(ProgressBar, nullptr);
  EXPECT_NE(Log().find("DEBUG: ProgressBarInit(): AllocateZeroPool failed\n"), std::string::npos);
  // With no bar this call has to return without touching the null pointer.
  ProgressBarFill(50);
  ShowDownloadProgress(42);
  // Without the bar the percentage also loses its padding: "42%", not " 42%".
  EXPECT_EQ(DialogRow(2), u"42%");
  CleanUpProgressBar();
  EXPECT_EQ(ProgressBar, nullptr);
}

}  // namespace
