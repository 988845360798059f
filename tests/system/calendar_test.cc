#include "system/calendar.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

namespace tovask::testing {
namespace {

TEST(Calendar, DaysAndIsoDates) {
  EXPECT_EQ(day_number({1970, 1, 1}), 0);
  EXPECT_EQ(day_number({2000, 3, 1}), 11017);
  for (const std::int32_t day : {-719162, -1, 0, 59, 11016, 20445, 2932896}) {
    EXPECT_EQ(day_number(date_of_day(day)), day);
  }
  EXPECT_EQ(iso_date({1988, 3, 1}), "1988-03-01");
  EXPECT_EQ(read_iso_date("2024-02-29"), (CalendarDate{2024, 2, 29}));
  for (const char* bad : {"2023-02-29", "2024-13-01", "2024-00-10", "24-01-01", "2024-1-01",
                          "2024/01/01", "0000-01-01", "2024-01-32", ""}) {
    EXPECT_FALSE(read_iso_date(bad)) << bad;
  }
}

// A file's time to its day, in UTC: the day's last second is still that day, and a time before
// 1970 falls on the day before.
TEST(Calendar, AFileTimeFallsOnItsDay) {
  constexpr std::int64_t kSecond = 1'000'000'000;
  const std::pair<std::int64_t, std::int32_t> cases[] = {
      {0, 0},
      {86'399 * kSecond, 0},
      {86'400 * kSecond, 1},
      {-kSecond, -1},
      {-86'400 * kSecond, -1},
      {-86'401 * kSecond, -2},
      {(11'017LL * 86'400 + 43'200) * kSecond, 11'017},  // noon on 2000-03-01
  };
  for (const auto& [ns, day] : cases) EXPECT_EQ(day_of_unix_ns(ns), day) << ns;
}

// The one leap-year rule of the FILES.BBS dates and the state's.
TEST(Calendar, KnowsTheDaysThatExist) {
  EXPECT_TRUE(is_real_day(2000, 2, 29));
  EXPECT_TRUE(is_real_day(2024, 2, 29));
  EXPECT_FALSE(is_real_day(1900, 2, 29));
  EXPECT_FALSE(is_real_day(2023, 2, 29));
  EXPECT_TRUE(is_real_day(2023, 12, 31));
  EXPECT_FALSE(is_real_day(2023, 4, 31));
  EXPECT_FALSE(is_real_day(0, 1, 1));
  EXPECT_FALSE(is_real_day(2023, 13, 1));
  EXPECT_FALSE(is_real_day(2023, 1, 0));
}

}  // namespace
}  // namespace tovask::testing
