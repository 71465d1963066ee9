/*
 * Reads the firmware clock for the two dialog lines and turns readings into seconds that can be
 * subtracted. The reading stays in the caller's EFI_TIME, so the start and end shown are also
 * those the elapsed time is worked out from.
 */
#include "download/DownloadTimeLines.h"

#include "base/DebugLog.h"
#include "base/Fprint.h"
#include "platform/Firmware.h"
#include "ui/Dialog.h"

namespace {

BOOLEAN ShowTimeLine(EFI_TIME *Time, const CHAR16 *Format, UINTN Row) {
  if (EFI_ERROR(gRT->GetTime(Time, NULL))) {
    return FALSE;
  }
  CHAR16 Line[STATUS_LINE_CHARACTERS] = {};
  Char16Fprint(Line, Format, (UINT32)Time->Hour, (UINT32)Time->Minute, (UINT32)Time->Second);
  DrawDialogSmallThreeRows(Line, Row);
  return TRUE;
}

// Days from 1970-01-01 to the reading's date (proleptic Gregorian calendar).
INT64 DaysSinceEpoch(const EFI_TIME *Time) {
  INT64 Year = Time->Year;
  INT64 Month = Time->Month;
  // Years are counted from March, which puts the leap day at the end: January and February belong
  // to the year before.
  if (Month <= 2) {
    Year -= 1;
  }
  INT64 Era = (Year >= 0 ? Year : Year - 399) / 400;
  INT64 YearOfEra = Year - Era * 400;
  INT64 DayOfYear = (153 * (Month > 2 ? Month - 3 : Month + 9) + 2) / 5 + Time->Day - 1;
  INT64 DayOfEra = YearOfEra * 365 + YearOfEra / 4 - YearOfEra / 100 + DayOfYear;
  // 1970-01-01 counts as month 10 of 1969: Era 4, YearOfEra 369, DayOfYear 306, DayOfEra 135080,
  // and 584388 + 135080 - 719468 is 0.
  return Era * 146097 + DayOfEra - 719468;
}

}  // namespace

INT64 SecondsSinceEpoch(const EFI_TIME *Time) {
  return DaysSinceEpoch(Time) * 86400 + Time->Hour * 3600 + Time->Minute * 60 + Time->Second;
}

BOOLEAN ShowDownloadStartLine(EFI_TIME *Time) {
  return ShowTimeLine(Time, u"Download Started at %d:%d:%d. Press F6 to cancel.", 1);
}

BOOLEAN ShowDownloadCompletedLine(EFI_TIME *Time) {
  return ShowTimeLine(Time, u"Download Completed at %d:%d:%d", 2);
}

VOID LogDownloadElapsedTime(const EFI_TIME *Start, const EFI_TIME *End) {
  if (Start == NULL || End == NULL) {
    return;
  }
  DEBUG_LOG(u"DEBUG: FileDownloader(): Download Completed in %d seconds\n",
            (INT32)(SecondsSinceEpoch(End) - SecondsSinceEpoch(Start)));
}
