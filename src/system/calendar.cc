/*
 * Converts between calendar dates, day counts and ISO text. Both directions of the day count use
 * years that start in March and 400-year eras of 146097 days, so day_number and date_of_day must
 * change together.
 */
#include "system/calendar.h"

namespace tovask {

std::int32_t day_number(const CalendarDate& date) {
  // Counted from March, so that a leap day ends its year.
  const int y = date.month <= 2 ? date.year - 1 : date.year;
  // Rounds down for negative years too, which keeps yoe in 0 to 399.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int mp = (date.month + 9) % 12;
  const int doy = (153 * mp + 2) / 5 + date.day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the count for 1970-01-01: 4 * 146097 + 135080, so that day becomes 0.
  return era * 146097 + doe - 719468;
}

std::int32_t day_of_unix_ns(std::int64_t ns) {
  const std::int64_t seconds = ns / 1'000'000'000;
  // Seconds below zero round down: -1 gives -86400 / 86400 = day -1.
  return static_cast<std::int32_t>(seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400);
}

CalendarDate date_of_day(std::int32_t day) {
  const int z = day + 719468;
  const int era = (z >= 0 ? z : z - 146096) / 146097;
  const int doe = z - era * 146097;
  // Takes out the leap days before dividing. The era's last day, 146096, gives 145999 / 365 = 399;
  // without the last term it would be 400.
  const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int mp = (5 * doy + 2) / 153;
  const int d = doy - (153 * mp + 2) / 5 + 1;
  const int m = mp < 10 ? mp + 3 : mp - 9;
  return CalendarDate{yoe + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

std::string iso_date(const CalendarDate& date) {
  char text[kIsoDateSize];
  put_iso_date(text, date);
  return std::string(text, sizeof text);
}

std::optional<CalendarDate> read_iso_date(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  const auto digit = [&text](std::size_t i) {
    // Unsigned, so a character below '0' wraps to a huge value and fails the one test against 9.
    return static_cast<unsigned>(static_cast<unsigned char>(text[i])) - '0';
  };
  const unsigned d[8] = {digit(0), digit(1), digit(2), digit(3),
                         digit(5), digit(6), digit(8), digit(9)};
  bool digits = true;
  for (const unsigned k : d) digits &= k <= 9;
  if (!digits) return std::nullopt;
  const CalendarDate date{static_cast<int>(d[0] * 1000 + d[1] * 100 + d[2] * 10 + d[3]),
                          static_cast<int>(d[4] * 10 + d[5]), static_cast<int>(d[6] * 10 + d[7])};
  if (!is_real_day(date.year, date.month, date.day)) return std::nullopt;
  return date;
}

}  // namespace tovask
