#pragma once

namespace tovask {

// A local calendar date and time of day.
struct DateTime {
  int year = 1988;
  int month = 3;  // 1 to 12
  int day = 18;
  int hour = 0;  // 0 to 23
  int minute = 0;
  int second = 0;
  int utc_offset_minutes = 0;  // local time minus UTC
};

class Clock {
 public:
  virtual ~Clock() = default;
  // The date and time that texts written by the run show (fixed by SOURCE_DATE_EPOCH when set).
  virtual DateTime text_now() = 0;
  // Seconds since local midnight with the fraction the clock gives: elapsed time and the pause.
  virtual double time_of_day() = 0;
  virtual void sleep(double seconds) = 0;
};

// The current time of day rounded to the nearest whole second.
long whole_seconds_of_day(Clock& clock);

}  // namespace tovask
