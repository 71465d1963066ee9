// time and gettimeofday of the firmware image: the firmware's real-time clock.
#include <sys/time.h>
#include <time.h>

#include "platform/Firmware.h"

namespace {

// Days from 1970-01-01 to Year-Month-Day of the proleptic Gregorian calendar.
INT64 DaysSinceEpoch(INT64 Year, INT64 Month, INT64 Day) {
  Year -= Month <= 2;
  INT64 Era = (Year >= 0 ? Year : Year - 399) / 400;
  INT64 YearOfEra = Year - Era * 400;
  INT64 DayOfYear = (153 * (Month + (Month > 2 ? -3 : 9)) + 2) / 5 + Day - 1;
  INT64 DayOfEra = YearOfEra * 365 + YearOfEra / 4 - YearOfEra / 100 + DayOfYear;
  return Era * 146097 + DayOfEra - 719468;
}

// Seconds since 1970 in UTC, or -1.
time_t FirmwareSeconds() {
  EFI_TIME Now;
  if (gRT == NULL || EFI_ERROR(gRT->GetTime(&Now, NULL))) {
    return -1;
  }
  time_t Seconds =
      DaysSinceEpoch(Now.Year, Now.Month, Now.Day) * 86400 + Now.Hour * 3600 + Now.Minute * 60 + Now.Second;
  // The clock runs at UTC - TimeZone minutes.
  if (Now.TimeZone != EFI_UNSPECIFIED_TIMEZONE) {
    Seconds += static_cast<time_t>(Now.TimeZone) * 60;
  }
  return Seconds;
}

}  // namespace

extern "C" time_t time(time_t *Result) {
  time_t Seconds = FirmwareSeconds();
  if (Result != NULL) {
    *Result = Seconds;
  }
  return Seconds;
}

extern "C" int gettimeofday(struct timeval *Time, void * /*Zone*/) {
  time_t Seconds = FirmwareSeconds();
  if (Time == NULL || Seconds < 0) {
    return -1;
  }
  Time->tv_sec = Seconds;
  Time->tv_usec = 0;
  return 0;
}
