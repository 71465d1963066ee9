// The start and completion lines of a download and the debug line of its duration.
#include <string>

#include "download/DownloadTimeLines.h"
#include "platform/Firmware.h"
#include "tests/download/DownloadScreenFixture.h"

namespace {

// Draws on the dialog rows of the base fixture and reads them back as text, while the simulated
// machine supplies the time.
class DownloadTimeLinesTest : public test::DownloadScreen {
 protected:
  // Fields not given, such as the nanoseconds and the time zone, stay zero.
  EFI_TIME Time(UINT16 Year, UINT8 Month, UINT8 Day, UINT8 Hour, UINT8 Minute, UINT8 Second) {
    EFI_TIME T = {};
    T.Year = Year;
    T.Month = Month;
    T.Day = Day;
    T.Hour = Hour;
    T.Minute = Minute;
    T.Second = Second;
    return T;
  }
};

TEST_F(DownloadTimeLinesTest, LinesShowTheClockWithoutLeadingZeros) {
  Machine.SetWallClock(Time(2026, 1, 15, 9, 5, 7));
  EFI_TIME Start = {};
  EXPECT_TRUE(ShowDownloadStartLine(&Start));
  EXPECT_EQ(DialogRow(1), u"Download Started at 9:5:7. Press F6 to cancel.");
  // Stall takes microseconds and moves the simulated clock: 9:5:7 plus 62 seconds is 9:6:9, so the
  // minute carries and the second is again a single digit.
  gBS->Stall(62u * 1000000u);
  EFI_TIME End = {};
  EXPECT_TRUE(ShowDownloadCompletedLine(&End));
  EXPECT_EQ(DialogRow(2), u"Download Completed at 9:6:9");
  EXPECT_EQ(End.Minute, 6);
}

// FALSE tells the caller that it has no reading.
TEST_F(DownloadTimeLinesTest, AnUnreadableClockDrawsNothing) {
  Machine.FailGetTime(true);
  EFI_TIME Reading = {};
  EXPECT_FALSE(ShowDownloadStartLine(&Reading));
  EXPECT_FALSE(ShowDownloadCompletedLine(&Reading));
  EXPECT_EQ(DialogRow(1), u"");
  EXPECT_EQ(DialogRow(2), u"");
}

struct ElapsedCase {
  EFI_TIME Start;
  EFI_TIME End;
  int Seconds;
};

// The cases carry over a minute, a day, a month and a year. From 10:00:50 to 10:02:05 is 75
// seconds; 2026 is no leap year, so 28 February 23:59:59 to 1 March 0:00:01 is 2.
TEST_F(DownloadTimeLinesTest, ElapsedLineCountsSecondsAcrossMinutesAndMidnight) {
  const ElapsedCase Cases[] = {
      {Time(2026, 1, 15, 10, 0, 50), Time(2026, 1, 15, 10, 2, 5), 75},
      {Time(2026, 1, 15, 23, 59, 50), Time(2026, 1, 16, 0, 0, 10), 20},
      {Time(2026, 2, 28, 23, 59, 59), Time(2026, 3, 1, 0, 0, 1), 2},
      {Time(2025, 12, 31, 23, 0, 0), Time(2026, 1, 1, 1, 0, 0), 7200},
  };
  for (const ElapsedCase &Case : Cases) {
    size_t Before = Log().size();
    LogDownloadElapsedTime(&Case.Start, &Case.End);
    EXPECT_EQ(Log().substr(Before),
              "DEBUG: FileDownloader(): Download Completed in " + std::to_string(Case.Seconds) + " seconds\n");
  }
}

// If either reading is missing there is no duration to give, and no line is logged.
TEST_F(DownloadTimeLinesTest, ElapsedLineNeedsBothReadings) {
  EFI_TIME Reading = Time(2026, 1, 15, 10, 0, 0);
  std::string Before = Log();
  LogDownloadElapsedTime(NULL, &Reading);
  LogDownloadElapsedTime(&Reading, NULL);
  EXPECT_EQ(Log(), Before);
}

}  // namespace
