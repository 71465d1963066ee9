// The real-time clock of the simulated machine: the wall clock at power-on plus virtual time.
#pragma once

#include <cstdint>

#include "platform/Uefi.h"

namespace sim {

// A calendar time in no particular time zone.
inline EFI_TIME CalendarTime(UINT16 Year, UINT8 Month, UINT8 Day, UINT8 Hour, UINT8 Minute, UINT8 Second) {
  EFI_TIME Time{};
  Time.Year = Year;
  Time.Month = Month;
  Time.Day = Day;
  Time.Hour = Hour;
  Time.Minute = Minute;
  Time.Second = Second;
  Time.TimeZone = EFI_UNSPECIFIED_TIMEZONE;
  return Time;
}

class RealTimeClock {
 public:
  RealTimeClock();
  void SetPowerOn(const EFI_TIME &PowerOn) { powerOn_ = PowerOn; }
  void Fail(bool Fail) { fail_ = Fail; }
  EFI_TIME At(uint64_t Elapsed) const;  // Elapsed: 100 ns units since power-on
  EFI_STATUS GetTime(uint64_t Elapsed, EFI_TIME *Time, EFI_TIME_CAPABILITIES *Capabilities) const;

 private:
  EFI_TIME powerOn_;
  bool fail_ = false;
};

}  // namespace sim
