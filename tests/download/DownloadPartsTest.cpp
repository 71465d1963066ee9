// The cut of a file into ranges for its parts, the ranges taken one after another, and the
// bytes stored without a gap from byte 0 (what the running hash may follow).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "download/DownloadParts.h"
#include "sim/Machine.h"
#include "sim/Pool.h"
#include "tests/download/DownloaderFixture.h"

namespace {

constexpr UINTN kMiB = 1048576;

class DownloadPartsTest : public test::DownloaderMachine {
 protected:
  DOWNLOAD_PARTS *Cut(UINTN Total, UINTN Count, UINTN Downloaded = 0) {
    Record.FileBuffer = &Record;  // compared, never read
    Record.ContentLength = Total;
    Record.Downloaded = Downloaded;
    return CutDownloadParts(&Record, Count);
  }
  void TearDown() override {
    DropDownloadParts(&Record, DOWNLOAD_PARTS_OWNER);
    test::DownloaderMachine::TearDown();
  }
  // Every range the parts take, the cut's and those taken after it, as (first, last).
  static std::vector<std::pair<UINTN, UINTN>> AllRanges(DOWNLOAD_PARTS *Parts) {
    std::vector<std::pair<UINTN, UINTN>> Ranges;
    for (UINTN Index = 0; Index < Parts->Count; Index++) Ranges.push_back({Parts->Part[Index].First, Parts->Part[Index].Last});
    DOWNLOAD_PART Next = {};
    while (TakeNextDownloadRange(Parts, &Next)) Ranges.push_back({Next.First, Next.Last});
    return Ranges;
  }

  DOWNLOAD_FILE_DATA Record = {};
};

// The first ranges, one for each part, are RangeBytes long (without more ranges the last takes
// the rest); the later ones shrink towards the end, never below the least a part is worth,
// so that the parts come whole together.
TEST_F(DownloadPartsTest, RangesTileTheFileInOrderAndTheLaterOnesShrinkTowardsTheEnd) {
  struct CASE {
    UINTN Total, Count, RangeBytes;
    bool More;  // ranges after the first Count
  } Cases[] = {
      {8 * kMiB + 12345, 8, (8 * kMiB + 12345) / 8, false},                       // one range each
      {DOWNLOAD_PARTS_AHEAD_BYTES, 4, DOWNLOAD_PARTS_AHEAD_BYTES / 4, false},      // exactly the bytes asked at once
      {DOWNLOAD_PARTS_AHEAD_BYTES + 1, 4, DOWNLOAD_PARTS_AHEAD_BYTES / 4, false},  // the byte over goes with the last
      {2 * DOWNLOAD_PARTS_AHEAD_BYTES + 12345, 2, DOWNLOAD_PARTS_AHEAD_BYTES / 2, true},
      {2 * DOWNLOAD_PARTS_AHEAD_BYTES + 12345, 8, DOWNLOAD_PARTS_AHEAD_BYTES / 8, true},
      {1024 * kMiB, 8, 2 * kMiB, true},
  };
  for (const CASE &Case : Cases) {
    SCOPED_TRACE(std::to_string(Case.Total) + " bytes, " + std::to_string(Case.Count) + " parts");
    DOWNLOAD_PARTS *Parts = Cut(Case.Total, Case.Count);
    ASSERT_NE(Parts, nullptr);
    EXPECT_EQ(Parts->RangeBytes, Case.RangeBytes);
    std::vector<std::pair<UINTN, UINTN>> Ranges = AllRanges(Parts);
    ASSERT_EQ(Ranges.size() > Case.Count, Case.More);
    UINTN Next = 0, Before = Case.RangeBytes;
    for (size_t Index = 0; Index < Ranges.size(); Index++) {
      const auto &[First, Last] = Ranges[Index];
      UINTN Length = Last - First + 1;
      EXPECT_EQ(First, Next) << "range " << Index;
      if (Index + 1 == Ranges.size()) {
        EXPECT_GE(Length, Case.More ? DOWNLOAD_PART_MINIMUM_BYTES : Case.RangeBytes) << "the last";
        EXPECT_LT(Length, 2 * (Case.More ? DOWNLOAD_PART_MINIMUM_BYTES : Case.RangeBytes)) << "the last";
      } else if (Index < Case.Count) {
        EXPECT_EQ(Length, Case.RangeBytes) << "range " << Index;
      } else {
        EXPECT_LE(Length, Before) << "range " << Index << " grows";
        EXPECT_GE(Length, DOWNLOAD_PART_MINIMUM_BYTES) << "range " << Index;
        // Long enough for the parts to share what is left between them.
        EXPECT_GE(Length, std::min<UINTN>(Case.RangeBytes, (Case.Total - First) / Case.Count)) << "range " << Index;
      }
      Before = Length;
      Next = Last + 1;
    }
    EXPECT_EQ(Next, Case.Total);
    EXPECT_EQ(Parts->Unasked, Case.Total);
  }
}

// The prefix is the first byte that a part not whole waits for, whatever the later parts hold,
// and never reaches the ranges not asked for yet.
TEST_F(DownloadPartsTest, ThePrefixStopsAtTheFirstByteStillMissing) {
  const UINTN Range = DOWNLOAD_PARTS_AHEAD_BYTES / 4;
  DOWNLOAD_PARTS *Parts = Cut(4 * DOWNLOAD_PARTS_AHEAD_BYTES, 4, kMiB);
  ASSERT_NE(Parts, nullptr);
  EXPECT_EQ(DownloadPartsPrefix(Parts), kMiB) << "the first answer's piece";

  Parts->Part[2].Stored = Range;
  Parts->Part[1].Stored = 5;
  EXPECT_EQ(DownloadPartsPrefix(Parts), kMiB) << "later parts whole or begun";
  Parts->Part[0].Stored = Range;
  EXPECT_EQ(DownloadPartsPrefix(Parts), Range + 5);
  Parts->Part[1].Stored = Range;
  Parts->Part[3].Stored = Range;
  EXPECT_EQ(DownloadPartsPrefix(Parts), 4 * Range) << "every part whole: up to the ranges not asked for";

  ASSERT_TRUE(TakeNextDownloadRange(Parts, &Parts->Part[1]));
  EXPECT_EQ(Parts->Part[1].First, 4 * Range);
  EXPECT_EQ(DownloadPartsPrefix(Parts), 4 * Range);
  Parts->Part[1].Stored = 7;
  EXPECT_EQ(DownloadPartsPrefix(Parts), 4 * Range + 7);
}

}  // namespace
