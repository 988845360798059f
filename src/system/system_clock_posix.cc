#include "system/system_clock.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <limits>
#include <string>

#include "system/run_error.h"

namespace tovask {

namespace {

std::tm local_time(std::time_t when) {
  std::tm local{};
  if (::localtime_r(&when, &local) == nullptr) {
    throw RunError(kOverflow, "The time " + std::to_string(when) + " has no local date");
  }
  return local;
}

}  // namespace

int local_year_of(long long seconds) {
  ::tzset();
  return local_time(static_cast<std::time_t>(seconds)).tm_year + 1900;
}

SystemClock::SystemClock(std::optional<long long> fixed_epoch) : fixed_epoch_(fixed_epoch) {
  ::tzset();
}

DateTime SystemClock::text_now() {
  // The time zone was read once, when the clock was made: reading it again for every page
  // header costs a look at the zone file each time.
  const std::time_t when =
      fixed_epoch_ ? static_cast<std::time_t>(*fixed_epoch_) : std::time(nullptr);
  const std::tm local = local_time(when);
  // A year that an int holds only before the 1900 is added has no date text either.
  if (local.tm_year > std::numeric_limits<int>::max() - 1900) {
    throw RunError(kOverflow, "The time " + std::to_string(when) + " has no local date");
  }
  return DateTime{local.tm_year + 1900,
                  local.tm_mon + 1,
                  local.tm_mday,
                  local.tm_hour,
                  local.tm_min,
                  local.tm_sec,
                  static_cast<int>(local.tm_gmtoff / 60)};
}

double SystemClock::time_of_day() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const std::tm local = local_time(now.tv_sec);
  return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec +
         static_cast<double>(now.tv_nsec) / 1e9;
}

void SystemClock::sleep(double seconds) {
  // A wait longer than a time_t holds is made of several parts (and one without end never
  // ends); zero, less, or no number at all is no wait.
  constexpr double kLongestPart = 1e9;
  while (seconds > 0) {
    const double part = std::min(seconds, kLongestPart);
    const double whole = std::floor(part);
    timespec left{static_cast<std::time_t>(whole),
                  static_cast<long>(std::min((part - whole) * 1e9, 999'999'999.0))};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    seconds -= part;
  }
}

}  // namespace tovask
