#include "system/system_clock.h"

#include "system/windows_api.h"

#include <cmath>
#include <limits>
#include <string>

#include "system/run_error.h"

namespace tovask {

namespace {

// FILETIME counts 100-nanosecond ticks from 1601-01-01; the Unix epoch is this many later.
constexpr long long kEpochTicks = 116'444'736'000'000'000LL;
constexpr long long kTicksPerSecond = 10'000'000LL;

// An instant given in Unix seconds, in the system's local time zone (with the daylight saving
// rules the system has for that date).
SYSTEMTIME local_time_of_epoch(long long seconds) {
  const long long max_seconds =
      (std::numeric_limits<long long>::max() - kEpochTicks) / kTicksPerSecond;
  const long long min_seconds = -kEpochTicks / kTicksPerSecond;
  SYSTEMTIME universal{};
  SYSTEMTIME local{};
  bool converted = false;
  if (seconds >= min_seconds && seconds <= max_seconds) {
    const auto ticks = static_cast<unsigned long long>(seconds * kTicksPerSecond + kEpochTicks);
    FILETIME file_time{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
    converted = ::FileTimeToSystemTime(&file_time, &universal) &&
                ::SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local);
  }
  if (!converted) {
    throw RunError(kOverflow, "The time " + std::to_string(seconds) + " has no local date");
  }
  return local;
}

}  // namespace

int local_year_of(long long seconds) { return local_time_of_epoch(seconds).wYear; }

SystemClock::SystemClock(std::optional<long long> fixed_epoch) : fixed_epoch_(fixed_epoch) {}

DateTime SystemClock::text_now() {
  SYSTEMTIME local{};
  if (fixed_epoch_) {
    local = local_time_of_epoch(*fixed_epoch_);
  } else {
    ::GetLocalTime(&local);
  }
  DateTime now{local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond};
  TIME_ZONE_INFORMATION zone{};
  const DWORD kind = ::GetTimeZoneInformation(&zone);
  long bias = zone.Bias;
  if (kind == TIME_ZONE_ID_DAYLIGHT) bias += zone.DaylightBias;
  if (kind == TIME_ZONE_ID_STANDARD) bias += zone.StandardBias;
  now.utc_offset_minutes = static_cast<int>(-bias);
  return now;
}

double SystemClock::time_of_day() {
  SYSTEMTIME local{};
  ::GetLocalTime(&local);
  return local.wHour * 3600.0 + local.wMinute * 60.0 + local.wSecond + local.wMilliseconds / 1000.0;
}

void SystemClock::sleep(double seconds) {
  if (!(seconds > 0)) return;
  // Sleep() takes whole milliseconds; a longer wait than INFINITE - 1 is made of several.
  double left_ms = std::ceil(seconds * 1000.0);
  constexpr double kLongest = 0xFFFFFFFEu;
  while (left_ms > 0) {
    const double part = left_ms < kLongest ? left_ms : kLongest;
    ::Sleep(static_cast<DWORD>(part));
    left_ms -= part;
  }
}

}  // namespace tovask
