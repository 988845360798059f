#include "system/system_clock.h"

#include <charconv>
#include <cstdlib>
#include <string>
#include <string_view>

#include "system/run_error.h"

namespace tovask {

namespace {

// 1980-01-01 00:00:00 and 9999-12-31 23:59:59 UTC.
constexpr long long kFirstEpoch = 315'532'800LL;
constexpr long long kLastEpoch = 253'402'300'799LL;

// The value as the error line can show it: no control bytes reach the terminal, and no line
// runs on.
std::string shown_value(std::string_view text) {
  constexpr std::size_t kLongest = 40;
  std::string shown;
  for (char c : text.substr(0, kLongest)) shown += c >= 32 && c <= 126 ? c : '?';
  if (text.size() > kLongest) shown += "...";
  return "\"" + shown + "\"";
}

[[noreturn]] void refuse_epoch(std::string_view text, std::string_view why) {
  throw RunError(kIllegalFunctionCall, error_text(kIllegalFunctionCall) + " (SOURCE_DATE_EPOCH " +
                                           shown_value(text) + " " + std::string(why) + ")");
}

}  // namespace

std::optional<long long> source_date_epoch_from(const char* value) {
  if (value == nullptr) return std::nullopt;
  const std::string_view text = value;
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
    refuse_epoch(text, "is not a whole number of seconds");
  }
  long long seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (error != std::errc() || end != text.data() + text.size() || seconds < kFirstEpoch ||
      seconds > kLastEpoch) {
    refuse_epoch(text, "is not a date from 1980 to 9999");
  }
  // East or west of UTC the first and last hours of the range fall in 1979 or 10000.
  const int local_year = local_year_of(seconds);
  if (local_year < 1980 || local_year > 9999) {
    refuse_epoch(text, "is not a date from 1980 to 9999 here");
  }
  return seconds;
}

std::optional<long long> source_date_epoch_from_environment() {
  return source_date_epoch_from(std::getenv("SOURCE_DATE_EPOCH"));
}

}  // namespace tovask
