// Row 3 of the dialog while a download's body arrives outside debug mode: its text for the
// figures (sizes, rate, time left, an unknown length), and on the virtual clock what the row
// shows second by second, that it is redrawn at most once a second, that a stalled server shows
// a rate of zero, that debug mode keeps the host there, and that it reads no clock of its own.
#include <limits>
#include <string>
#include <vector>

#include "base/FailureCodes.h"
#include "download/DownloadStatusText.h"
#include "platform/Firmware.h"
#include "tests/download/DownloaderFixture.h"

namespace {

using test::PatternBytes;

struct TextCase {
  const char *Name;
  DOWNLOAD_STATUS_FIGURES Figures;
  const char16_t *Text;
};

class DownloadStatusTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(DownloadStatusTextTest, FitsTheFiguresIntoOneRow) {
  CHAR16 Line[STATUS_LINE_CHARACTERS];
  SetMem(Line, sizeof(Line), 0x5A);
  FormatDownloadStatus(Line, &GetParam().Figures);
  std::u16string Text(reinterpret_cast<const char16_t *>(Line));
  EXPECT_EQ(Text, GetParam().Text);
  EXPECT_LE(Text.size(), 64u) << "a dialog row";
}

constexpr UINT64 kMost = std::numeric_limits<UINT64>::max();

INSTANTIATE_TEST_SUITE_P(
    Figures, DownloadStatusTextTest,
    ::testing::Values(
        TextCase{"Typical", {12345678, 92500000, TRUE, 3500000}, u"12.3 MB of 92.5 MB, 3.5 MB/s, 0:23 left"},
        TextCase{"NoRateYet", {0, 92500000, FALSE, 0}, u"0 B of 92.5 MB"},
        TextCase{"RateOfZero", {12345678, 92500000, TRUE, 0}, u"12.3 MB of 92.5 MB, 0 B/s"},
        TextCase{"LengthNotKnown", {12345678, 0, FALSE, 0}, u"12.3 MB"},
        TextCase{"LengthNotKnownWithRate", {12345678, 0, TRUE, 3500000}, u"12.3 MB, 3.5 MB/s"},
        TextCase{"Bytes", {255, 256, TRUE, 1}, u"255 B of 256 B, 1 B/s, 0:01 left"},
        TextCase{"CutNotRounded", {92499999, 92500000, TRUE, 999999}, u"92.4 MB of 92.5 MB, 999 kB/s, 0:01 left"},
        TextCase{"WholeUnitsFromAHundred", {123456789, 4700000000, TRUE, 950000},
                 u"123 MB of 4.7 GB, 950 kB/s, 1:20:18 left"},
        TextCase{"AnHourExactly", {0, 3600, TRUE, 1}, u"0 B of 3.6 kB, 1 B/s, 1:00:00 left"},
        TextCase{"JustUnderAnHour", {1, 3600, TRUE, 1}, u"1 B of 3.6 kB, 1 B/s, 59:59 left"},
        TextCase{"AllThere", {92500000, 92500000, TRUE, 3500000}, u"92.5 MB of 92.5 MB, 3.5 MB/s, 0:00 left"},
        TextCase{"Largest", {0, kMost, TRUE, 1}, u"0 B of 18.4 EB, 1 B/s, 5124095576030431:00:15 left"},
        TextCase{"LargestRate", {kMost - 1, kMost, TRUE, kMost}, u"18.4 EB of 18.4 EB, 18.4 EB/s, 0:01 left"}),
    [](const ::testing::TestParamInfo<TextCase> &Info) { return std::string(Info.param.Name); });

constexpr UINT64 kPiece = 250000;

class DownloadStatusRowTest : public test::DownloaderMachine {
 protected:
  void SetUp() override {
    DownloaderMachine::SetUp();
    gDebugMode = FALSE;
  }

  // Pieces of kPiece bytes, one every 250 ms from the start of a second: 1 MB/s.
  void ServePaced(size_t Size, std::vector<sim::HttpCall> Calls = {}) {
    Serve(PatternBytes(Size));
    sim::HttpExchange Paced;
    Paced.DefaultCall = sim::HttpCall{kPiece, sim::Milliseconds(250)};
    Paced.Responses = std::move(Calls);
    Server().Script(Paced);
    AlignToSecond();
  }

  // Row 3 0.4 s after each of the next Seconds seconds began.
  std::vector<std::u16string> *RowEverySecond(size_t Seconds) {
    uint64_t Start = Machine.Now();
    for (size_t Second = 0; Second < Seconds; Second++) {
      Machine.At(Start + sim::Seconds(Second) + sim::Milliseconds(400), [this] { Rows.push_back(DialogRow(3)); });
    }
    return &Rows;
  }

  std::vector<std::u16string> Rows;
};

// The body begins a quarter second in; from the next second on the row gives what arrived,
// from the one after that the rate of the seconds before and the time left at that rate.
TEST_F(DownloadStatusRowTest, GivesSizeRateAndTimeLeftSecondBySecond) {
  ServePaced(4500000);
  RowEverySecond(5);
  ASSERT_EQ(Download(), EFI_SUCCESS);
  EXPECT_EQ(Rows, (std::vector<std::u16string>{u"", u"750 kB of 4.5 MB", u"1.7 MB of 4.5 MB, 1.0 MB/s, 0:03 left",
                                                u"2.7 MB of 4.5 MB, 1.0 MB/s, 0:02 left",
                                                u"3.7 MB of 4.5 MB, 1.0 MB/s, 0:01 left"}));
  EXPECT_EQ(DialogRow(3), u"4.5 MB of 4.5 MB") << "the whole size once complete, without rate and time left";
}

// Drawn when the second changes, not when a piece arrives: 32 pieces over 8 seconds, and
// then the pieces of a server a thousand times as fast.
TEST_F(DownloadStatusRowTest, IsRedrawnAtMostOnceASecond) {
  ServePaced(8000000);
  ASSERT_EQ(Download(), EFI_SUCCESS);
  EXPECT_EQ(Written(u" of 8.0 MB"), 8u + 1) << "seconds 1 to 8, and the whole size";

  Record = NewRecord(u"fast.efi", test::kDownloadUrl);
  Serve(PatternBytes(25000000), u"https://dl.example/apps/fast.efi");
  sim::HttpExchange Fast;
  Fast.DefaultCall = sim::HttpCall{10000, sim::Milliseconds(1)};
  Server().Script(Fast);
  AlignToSecond();
  uint64_t Start = Machine.Now();
  ASSERT_EQ(Download(), EFI_SUCCESS);
  uint64_t Seconds = (Machine.Now() - Start) / sim::Seconds(1);
  EXPECT_GE(Seconds, 2u) << "2500 pieces";
  EXPECT_EQ(Written(u" of 25.0 MB"), Seconds + 1);
  EXPECT_EQ(DialogRow(3), u"25.0 MB of 25.0 MB");
}

// The rate is that of the last five seconds: a server that stops sending shows it falling to
// zero, with no time left, before the wait gives up (at the tenth tick).
TEST_F(DownloadStatusRowTest, AStalledServerShowsTheRateFallingToZero) {
  std::vector<sim::HttpCall> Calls(8, sim::HttpCall{kPiece, sim::Milliseconds(250)});
  Calls.push_back(sim::HttpCall{kPiece, std::nullopt});
  ServePaced(4000000, Calls);
  RowEverySecond(10);
  EXPECT_EQ(Download(), EFI_ABORTED);
  ASSERT_EQ(Rows.size(), 10u);
  EXPECT_EQ(Rows[2], u"1.7 MB of 4.0 MB, 1.0 MB/s, 0:03 left");
  EXPECT_EQ(Rows[3], u"2.0 MB of 4.0 MB, 625 kB/s, 0:04 left") << "the last piece came at 2 s";
  EXPECT_EQ(Rows[4], u"2.0 MB of 4.0 MB, 416 kB/s, 0:05 left");
  EXPECT_EQ(Rows[7], u"2.0 MB of 4.0 MB, 50.0 kB/s, 0:40 left") << "a quarter megabyte in the last five seconds";
  EXPECT_EQ(Rows[8], u"2.0 MB of 4.0 MB, 0 B/s") << "five seconds without a byte";
  EXPECT_EQ(Rows[9], u"2.0 MB of 4.0 MB, 0 B/s");
  EXPECT_EQ(FailureCode, NETWORK_TIMEOUT_ERROR);
}

TEST_F(DownloadStatusRowTest, DebugModeKeepsTheHostOnRowThree) {
  gDebugMode = TRUE;
  ServePaced(4000000);
  RowEverySecond(4);
  ASSERT_EQ(Download(), EFI_SUCCESS);
  EXPECT_EQ(Rows, std::vector<std::u16string>(4, u"dl.example"));
  EXPECT_EQ(Written(u" of 4.0 MB"), 0u);
}

// The row takes the clock readings of the waits: a download makes as many readings and stalls
// with the row as without it (in debug mode, which keeps the host there).
EFI_GET_TIME gFirmwareGetTime = NULL;
EFI_STALL gFirmwareStall = NULL;
size_t gTimeCalls = 0;
size_t gStallCalls = 0;

EFI_STATUS EFIAPI CountedGetTime(EFI_TIME *Time, EFI_TIME_CAPABILITIES *Capabilities) {
  gTimeCalls++;
  return gFirmwareGetTime(Time, Capabilities);
}
EFI_STATUS EFIAPI CountedStall(UINTN Microseconds) {
  gStallCalls++;
  return gFirmwareStall(Microseconds);
}

TEST_F(DownloadStatusRowTest, ReadsNoClockOfItsOwn) {
  gFirmwareGetTime = gRT->GetTime;
  gFirmwareStall = gBS->Stall;
  std::vector<std::pair<size_t, size_t>> Counts;
  for (BOOLEAN Debug : {FALSE, TRUE}) {
    gDebugMode = Debug;
    ReleaseRecords();
    Record = NewRecord(u"vdi.efi", test::kDownloadUrl);
    ServePaced(4000000);
    gTimeCalls = gStallCalls = 0;
    gRT->GetTime = CountedGetTime;
    gBS->Stall = CountedStall;
    EFI_STATUS Status = Download();
    gRT->GetTime = gFirmwareGetTime;
    gBS->Stall = gFirmwareStall;
    ASSERT_EQ(Status, EFI_SUCCESS);
    Counts.emplace_back(gTimeCalls, gStallCalls);
  }
  EXPECT_GT(Counts[0].first, 1000u);
  EXPECT_EQ(Counts[0], Counts[1]);
}

}  // namespace
