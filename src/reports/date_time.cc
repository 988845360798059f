/*
 * Turns a moment into the date and time texts of the reports; the Clock forms read the clock once
 * and pass the result on.
 */
#include "reports/date_time.h"

#include <cstdio>

#include "reports/templates.h"

namespace tovask {

namespace {

constexpr const char* kMonthAbbreviations[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The date as MM-DD-YYYY, each part with its leading zeros.
std::string long_date(const DateTime& now) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", now.month, now.day, now.year);
  return text;
}

}  // namespace

std::string make_date_text(const DateTime& now) {
  const std::string date = long_date(now);
  // A month outside 1 to 12 shows as "Jan" instead of reading past the table.
  const int month = (now.month >= 1 && now.month <= 12) ? now.month : 1;
  return kMonthAbbreviations[month - 1] + date.substr(2);
}

std::string make_date_text(Clock& clock) { return make_date_text(clock.text_now()); }

std::string make_time_text(const DateTime& now) {
  int hour = now.hour;
  // Chosen before the hour is changed to the 12-hour form: 0 becomes 12 AM, 12 stays 12 PM, 13
  // becomes 1 PM.
  const char* suffix = hour < 12 ? " AM" : " PM";
  if (hour == 0) {
    hour = 12;
  } else if (hour > 12) {
    hour -= 12;
  }
  char minutes[8];
  std::snprintf(minutes, sizeof minutes, ":%02d", now.minute);
  return number_text(hour) + minutes + suffix;
}

std::string make_time_text(Clock& clock) { return make_time_text(clock.text_now()); }

}  // namespace tovask
