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

// SOURCE_DATE_EPOCH when it is set to a whole number of seconds.
std::optional<long long> source_date_epoch_from_environment();

}  // namespace tovask
