#include "system/system_clock.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include "system/run_error.h"

namespace tovask {

// The Windows clock is in windows_clock.cc.
#ifndef _WIN32
namespace {

std::tm local_time(std::time_t when) {
  std::tm local{};
  if (::localtime_r(&when, &local) == nullptr) {
    throw RunError(kOverflow, "The time " + std::to_string(when) + " has no local date");
  }
  return local;
}

}  // namespace

SystemClock::SystemClock(std::optional<long long> fixed_epoch) : fixed_epoch_(fixed_epoch) {
  ::tzset();
}

DateTime SystemClock::text_now() {
  // The time zone was read once, when the clock was made: reading it again for every page
  // header costs a look at the zone file each time.
  const std::time_t when =
      fixed_epoch_ ? static_cast<std::time_t>(*fixed_epoch_) : std::time(nullptr);
  const std::tm local = local_time(when);
  return DateTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                  local.tm_hour,        local.tm_min,     local.tm_sec,
                  static_cast<int>(local.tm_gmtoff / 60)};
}

double SystemClock::time_of_day() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const std::tm local = local_time(now.tv_sec);
  return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + now.tv_nsec / 1e9;
}

void SystemClock::sleep(double seconds) {
  if (!(seconds > 0)) return;
  const double whole = std::floor(seconds);
  timespec left{static_cast<std::time_t>(whole),
                static_cast<long>(std::min((seconds - whole) * 1e9, 999'999'999.0))};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}
#endif  // _WIN32

std::optional<long long> source_date_epoch_from_environment() {
  const char* value = std::getenv("SOURCE_DATE_EPOCH");
  if (value == nullptr) return std::nullopt;
  const std::string_view text = value;
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  long long seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return seconds;
}

}  // namespace tovask
