#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace tovask {

// A calendar day that exists.
struct CalendarDate {
  int year = 0;
  int month = 0;  // 1 to 12
  int day = 0;
  auto operator<=>(const CalendarDate&) const = default;
};

// The Gregorian rule: every fourth year, but not the hundredth unless it is the 400th.
constexpr bool is_leap_year(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}
// The days of `month` (1 to 12) in `year`.
constexpr int days_in_month(int year, int month) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}
// Whether the numbers name a day that exists (year 1 on).
constexpr bool is_real_day(int year, int month, int day) {
  return year >= 1 && month >= 1 && month <= 12 && day >= 1 && day <= days_in_month(year, month);
}

// Days since 1970-01-01 of the proleptic Gregorian calendar, and back.
std::int32_t day_number(const CalendarDate& date);
CalendarDate date_of_day(std::int32_t day);
// The day (as day_number) of a file time: nanoseconds since 1970-01-01 00:00 UTC.
std::int32_t day_of_unix_ns(std::int64_t ns);

// "00" to "99", two bytes each.
inline constexpr std::array<char, 200> kTwoDigits = [] {
  std::array<char, 200> digits{};
  for (int n = 0; n < 100; ++n) {
    digits[static_cast<std::size_t>(2 * n)] = static_cast<char>('0' + n / 10);
    digits[static_cast<std::size_t>(2 * n + 1)] = static_cast<char>('0' + n % 10);
  }
  return digits;
}();

// The last two digits of `n`.
inline char* put_two_digits(char* out, unsigned n) {
  std::memcpy(out, kTwoDigits.data() + 2 * (n % 100), 2);
  return out + 2;
}

// "1993-03-04" (10 bytes): the last four digits of the year, two of the month and the day.
constexpr std::size_t kIsoDateSize = 10;
inline char* put_iso_date(char* out, const CalendarDate& date) {
  const unsigned year = static_cast<unsigned>(date.year) % 10000;
  out = put_two_digits(out, year / 100);
  out = put_two_digits(out, year);
  *out++ = '-';
  out = put_two_digits(out, static_cast<unsigned>(date.month));
  *out++ = '-';
  return put_two_digits(out, static_cast<unsigned>(date.day));
}
// The same as a string.
std::string iso_date(const CalendarDate& date);
// A YYYY-MM-DD text of a real day, or nothing.
std::optional<CalendarDate> read_iso_date(std::string_view text);

}  // namespace tovask
