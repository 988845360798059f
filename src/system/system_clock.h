#pragma once

#include <optional>

#include "system/clock.h"

namespace tovask {

// The local clock. With `fixed_epoch` (SOURCE_DATE_EPOCH) the texts show that instant in the
// local time zone; the time of day and sleep stay real.
class SystemClock : public Clock {
 public:
  explicit SystemClock(std::optional<long long> fixed_epoch = std::nullopt);
  DateTime text_now() override;
  double time_of_day() override;
  void sleep(double seconds) override;

 private:
  std::optional<long long> fixed_epoch_;
};

// The instant SOURCE_DATE_EPOCH fixes, given its value (nullptr when it is unset: no fixed
// instant, the real clock). A value must be plain decimal digits, a number of seconds since
// 1970 whose date lies in the years 1980 to 9999, in UTC and in the local time zone (the texts
// show the local date); anything else is RunError 5, as a run meant to repeat another must not
// write today's date in its place.
std::optional<long long> source_date_epoch_from(const char* value);

// The local calendar year of an instant in Unix seconds (each platform's own time zone rules).
int local_year_of(long long seconds);
std::optional<long long> source_date_epoch_from_environment();

}  // namespace tovask
