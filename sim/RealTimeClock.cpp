/*
 * Computes calendar time from a power-on date and the 100 ns units elapsed since. At turns the
 * date into seconds since 1970, adds the elapsed time and converts back; GetTime wraps it with the
 * argument check and the simulated device failure. Nothing ticks here: the same elapsed value
 * gives the same time until the power-on date is set again.
 */
#include "sim/RealTimeClock.h"

namespace sim {

namespace {

constexpr uint64_t kUnitsPerSecond = 10000000ULL;
constexpr int64_t kSecondsPerDay = 86400;

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and back.
int64_t DaysFromCivil(int64_t Year, unsigned Month, unsigned Day) {
  // January and February count to the year before, so that a leap day is the last day of its year.
  Year -= Month <= 2;
  // Rounds down for negative years too: year -1 gives (-1 - 399) / 400 = -1, not 0.
  int64_t Era = (Year >= 0 ? Year : Year - 399) / 400;
  unsigned YearOfEra = static_cast<unsigned>(Year - Era * 400);
  // Months count from March = 0, and (153 * m + 2) / 5 gives the days before month m: 0 for March,
  // 155 / 5 = 31 for April.
  unsigned DayOfYear = (153 * (Month + (Month > 2 ? -3 : 9)) + 2) / 5 + Day - 1;
  unsigned DayOfEra = YearOfEra * 365 + YearOfEra / 4 - YearOfEra / 100 + DayOfYear;
  // 400 years have 146097 days; 719468 moves day 0 from 0000-03-01 to 1970-01-01.
  return Era * 146097 + static_cast<int64_t>(DayOfEra) - 719468;
}

void CivilFromDays(int64_t Days, EFI_TIME *Time) {
  Days += 719468;
  int64_t Era = (Days >= 0 ? Days : Days - 146096) / 146097;
  unsigned DayOfEra = static_cast<unsigned>(Days - Era * 146097);
  // The corrections take out leap days before dividing: day 1460, the first leap day of an era,
  // gives 1459 / 365 = 3 and so stays in year 3.
  unsigned YearOfEra = (DayOfEra - DayOfEra / 1460 + DayOfEra / 36524 - DayOfEra / 146096) / 365;
  unsigned DayOfYear = DayOfEra - (365 * YearOfEra + YearOfEra / 4 - YearOfEra / 100);
  unsigned MonthIndex = (5 * DayOfYear + 2) / 153;
  unsigned Month = MonthIndex < 10 ? MonthIndex + 3 : MonthIndex - 9;
  Time->Day = static_cast<UINT8>(DayOfYear - (153 * MonthIndex + 2) / 5 + 1);
  Time->Month = static_cast<UINT8>(Month);
  Time->Year = static_cast<UINT16>(static_cast<int64_t>(YearOfEra) + Era * 400 + (Month <= 2));
}

}  // namespace

RealTimeClock::RealTimeClock() : powerOn_{} {
  powerOn_.Year = 2026;
  powerOn_.Month = 1;
  powerOn_.Day = 15;
  powerOn_.Hour = 10;
  powerOn_.TimeZone = EFI_UNSPECIFIED_TIMEZONE;
}

EFI_TIME RealTimeClock::At(uint64_t Elapsed) const {
  // May reach a full second, which the sum below carries: 999999900 ns plus one unit of 100 makes
  // 1000000000, one second and 0 ns.
  uint64_t Nanoseconds = powerOn_.Nanosecond + (Elapsed % kUnitsPerSecond) * 100;
  int64_t Seconds = DaysFromCivil(powerOn_.Year, powerOn_.Month, powerOn_.Day) * kSecondsPerDay + powerOn_.Hour * 3600 +
                    powerOn_.Minute * 60 + powerOn_.Second +
                    static_cast<int64_t>(Elapsed / kUnitsPerSecond + Nanoseconds / 1000000000ULL);
  // Starting from a copy keeps the time zone and daylight fields of the power-on time.
  EFI_TIME Time = powerOn_;
  Time.Nanosecond = static_cast<UINT32>(Nanoseconds % 1000000000ULL);
  CivilFromDays(Seconds / kSecondsPerDay, &Time);
  int64_t OfDay = Seconds % kSecondsPerDay;
  Time.Hour = static_cast<UINT8>(OfDay / 3600);
  Time.Minute = static_cast<UINT8>(OfDay / 60 % 60);
  Time.Second = static_cast<UINT8>(OfDay % 60);
  return Time;
}

EFI_STATUS RealTimeClock::GetTime(uint64_t Elapsed, EFI_TIME *Time, EFI_TIME_CAPABILITIES *Capabilities) const {
  if (Time == nullptr) return EFI_INVALID_PARAMETER;
  if (fail_) return EFI_DEVICE_ERROR;
  *Time = At(Elapsed);
  if (Capabilities != nullptr) *Capabilities = EFI_TIME_CAPABILITIES{1, 50000000, FALSE};
  return EFI_SUCCESS;
}

}  // namespace sim
