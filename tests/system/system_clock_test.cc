/*
 * Checks the clock behind the date and time texts, its sleep, and the parsing of
 * SOURCE_DATE_EPOCH. A fixed epoch changes the date texts but not the time of day, which stays
 * real. Local dates depend on the process-wide TZ variable, so tests that need a zone set it
 * through a scoped helper before they ask the clock or the parser, and the helper puts it back.
 * Refusals are checked as RunError numbers: overflow for an epoch that has no date, illegal
 * function call for an unusable variable.
 */
#include "system/system_clock.h"

#include <signal.h>
#include <sys/time.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "system/run_error.h"

namespace tovask {
namespace {

// Sets one environment variable for a test and puts the old value back.
class ScopedVariable {
 public:
  // The old value is copied before the change, since setenv may invalidate the pointer that getenv
  // returned.
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
  }
  // A variable that did not exist before is removed again, not left behind as an empty one.
  ~ScopedVariable() { set(old_ ? old_->c_str() : nullptr); }

 private:
  // A null value unsets the variable. tzset follows each change because localtime_r need not look
  // at TZ again by itself.
  void set(const char* value) {
    if (value) {
      ::setenv(name_.c_str(), value, 1);
    } else {
      ::unsetenv(name_.c_str());
    }
    ::tzset();
  }
  std::string name_;
  std::optional<std::string> old_;
};

// Measured on the steady clock, so that a correction of the wall clock during a test cannot
// distort the result.
double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A struct tm counts years from 1900 and months from 0: March 1988 is held as 88 and 2.
bool same(const DateTime& a, const std::tm& b) {
  return a.year == b.tm_year + 1900 && a.month == b.tm_mon + 1 && a.day == b.tm_mday &&
         a.hour == b.tm_hour && a.minute == b.tm_min && a.second == b.tm_sec;
}

TEST(SystemClockTest, FixedEpochShowsThatInstantInTheLocalZone) {
  struct Case {
    const char* tz;
    DateTime expected;
  };
  // The number in a POSIX TZ text is what is added to local time to get UTC. The epoch is midnight
  // UTC on 18 March 1988, so EST5 shows 19:00 the day before and XYZ-10:30 shows 10:30 that day.
  const std::vector<Case> cases = {
      {"UTC0", {1988, 3, 18, 0, 0, 0}},
      {"EST5", {1988, 3, 17, 19, 0, 0}},
      {"XYZ-10:30", {1988, 3, 18, 10, 30, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tz);
    ScopedVariable tz("TZ", c.tz);
    SystemClock clock(574646400);
    const DateTime now = clock.text_now();
    EXPECT_EQ(now.year, c.expected.year);
    EXPECT_EQ(now.month, c.expected.month);
    EXPECT_EQ(now.day, c.expected.day);
    EXPECT_EQ(now.hour, c.expected.hour);
    EXPECT_EQ(now.minute, c.expected.minute);
    EXPECT_EQ(now.second, c.expected.second);
  }
}

TEST(SystemClockTest, WithoutFixedEpochTheTextsShowNow) {
  ScopedVariable tz("TZ", "UTC0");
  SystemClock clock;
  // The second may change between two readings, so the clock is read between two others and may
  // agree with either.
  const std::time_t before = std::time(nullptr);
  const DateTime now = clock.text_now();
  const std::time_t after = std::time(nullptr);
  std::tm at_before{}, at_after{};
  ::gmtime_r(&before, &at_before);
  ::gmtime_r(&after, &at_after);
  EXPECT_TRUE(same(now, at_before) || same(now, at_after));
}

TEST(SystemClockTest, TimeOfDayIsRealEvenWithAFixedEpoch) {
  ScopedVariable tz("TZ", "UTC0");
  // The fixed epoch is a midnight, so a clock that wrongly used it here would answer 0 and fail at
  // nearly any hour.
  for (std::optional<long long> epoch : {std::optional<long long>(), std::optional(574646400LL)}) {
    SCOPED_TRACE(epoch ? "fixed" : "real");
    SystemClock clock(epoch);
    const double seconds = clock.time_of_day();
    EXPECT_GE(seconds, 0);
    EXPECT_LT(seconds, 86400);
    // Midnight may fall between the two readings.
    const double expected = static_cast<double>(std::time(nullptr) % 86400);
    // A reading of 86399.5 against an expected 0 is 86399.5 apart, yet only half a second across
    // midnight; hence the second bound below.
    const double apart = std::fabs(seconds - expected);
    EXPECT_TRUE(apart < 2 || apart > 86398) << seconds << " against " << expected;
  }
}

TEST(SystemClockTest, AnEpochWithoutALocalDateIsError6) {
  ScopedVariable tz("TZ", "UTC0");
  // Past what a struct tm holds; and a year that fits it only before 1900 is added.
  for (long long epoch : {100'000'000'000'000'000LL, 67'768'007'758'920'504LL}) {
    SCOPED_TRACE(epoch);
    // Built outside the try block: the constructor must take such an epoch, and the error comes
    // only when the text is asked for.
    SystemClock clock(epoch);
    try {
      clock.text_now();
      ADD_FAILURE() << "no error";
    } catch (const RunError& error) {
      EXPECT_EQ(error.number(), kOverflow);
    }
  }
}

TEST(SystemClockTest, SleepWaitsAtLeastTheTimeAsked) {
  SystemClock clock;
  const auto start = std::chrono::steady_clock::now();
  clock.sleep(0.05);
  // Asked for 0.05, accepted from 0.04: 10 ms of slack between the sleep and the clock that
  // measures it.
  EXPECT_GE(seconds_since(start), 0.04);
  // Nothing to wait for (and no error) at zero, below zero, or for a value that is no number.
  const auto again = std::chrono::steady_clock::now();
  clock.sleep(0);
  clock.sleep(-3);
  // Every ordered comparison with NaN is false, so a plain test for "zero or less" would let it
  // through.
  clock.sleep(std::nan(""));
  EXPECT_LT(seconds_since(again), 1.0);
}

// A handler has to exist: the default action of SIGALRM ends the process, and an ignored signal
// would not interrupt the sleep.
extern "C" void ignore_alarm(int) {}

TEST(SystemClockTest, SleepGoesOnAfterASignal) {
  struct sigaction action {
  }, previous{};
  action.sa_handler = ignore_alarm;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(::sigaction(SIGALRM, &action, &previous), 0);
  itimerval timer{};
  // The interval stays zero, so the alarm comes once, about 20 ms into a sleep of 100 ms. A sleep
  // that gave up there would miss the 0.09 bound. The handler is installed before the timer is
  // started.
  timer.it_value.tv_usec = 20'000;
  ASSERT_EQ(::setitimer(ITIMER_REAL, &timer, nullptr), 0);

  SystemClock clock;
  const auto start = std::chrono::steady_clock::now();
  clock.sleep(0.1);
  const double took = seconds_since(start);

  // The timer is stopped before the old handler returns; a late alarm would otherwise meet the
  // default action and end the test program.
  timer = {};
  ::setitimer(ITIMER_REAL, &timer, nullptr);
  ::sigaction(SIGALRM, &previous, nullptr);
  EXPECT_GE(took, 0.09);
}

TEST(SourceDateEpochTest, OnlyPlainDigitsOfADateFrom1980To9999Count) {
  ScopedVariable tz("TZ", "UTC0");
  const std::vector<std::pair<const char*, long long>> accepted = {
      {"574646400", 574646400},
      {"315532800", 315532800},        // 1980-01-01 00:00:00 UTC
      {"253402300799", 253402300799},  // 9999-12-31 23:59:59 UTC
      {"0000574646400", 574646400},
  };
  for (const auto& [value, epoch] : accepted) {
    SCOPED_TRACE(value);
    EXPECT_EQ(source_date_epoch_from(value), epoch);
  }
  // Null stands for an unset variable: no epoch, and no error.
  EXPECT_EQ(source_date_epoch_from(nullptr), std::nullopt);

  // 315532799 and 253402300800 lie one second outside the two ends accepted above.
  // 9223372036854775808 is one more than a signed 64-bit number holds, so it must be refused and
  // not wrap.
  for (const char* value :
       {"", "garbage", "-5", "+5", " 1", "5 ", "1700000000x", "1.5", "\x1b[2J", "0", "315532799",
        "253402300800", "9223372036854775808", "99999999999999999999999999"}) {
    SCOPED_TRACE(value);
    try {
      source_date_epoch_from(value);
      ADD_FAILURE() << "accepted";
    } catch (const RunError& error) {
      EXPECT_EQ(error.number(), kIllegalFunctionCall);
      const std::string line = error.report_line();
      // Searching backwards from position 0 can match only at the start, which makes this a prefix
      // test.
      EXPECT_EQ(line.rfind("*** ERROR 5: Illegal function call (SOURCE_DATE_EPOCH \"", 0), 0u)
          << line;
      // The value is shown, but never a control byte of it.
      for (char c : line) EXPECT_TRUE(c >= 32 && c <= 126) << line;
    }
  }
}

TEST(SourceDateEpochTest, TheEnvironmentIsReadWhenAsked) {
  {
    ScopedVariable variable("SOURCE_DATE_EPOCH", nullptr);
    EXPECT_EQ(source_date_epoch_from_environment(), std::nullopt);
  }
  {
    ScopedVariable variable("SOURCE_DATE_EPOCH", "574646400");
    EXPECT_EQ(source_date_epoch_from_environment(), 574646400);
  }
  ScopedVariable variable("SOURCE_DATE_EPOCH", "soon");
  EXPECT_THROW(source_date_epoch_from_environment(), RunError);
}

// The texts show the local date: the ends of the range are refused where they fall in 1979 or
// 10000 there.
TEST(SourceDateEpochTest, TheRangeHoldsForTheLocalDateToo) {
  struct Case {
    const char* zone;
    const char* value;
    bool accepted;
  };
  // Each zone has a refused and an accepted value, apart by its offset: 32400 seconds are the 9
  // hours of JST-9, 18000 the 5 hours of EST5.
  const std::vector<Case> cases = {
      {"JST-9", "253402300799", false},  // 10000-01-01 08:59:59 there
      {"JST-9", "253402268399", true},   // 9999-12-31 23:59:59 there
      {"EST5", "315532800", false},      // 1979-12-31 19:00 there
      {"EST5", "315550800", true},       // 1980-01-01 00:00 there
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.value);
    ScopedVariable tz("TZ", c.zone);
    try {
      source_date_epoch_from(c.value);
      // Reached only without an error; the handler covers the other outcome, so each case is
      // checked whichever way it goes.
      EXPECT_TRUE(c.accepted);
    } catch (const RunError& error) {
      EXPECT_FALSE(c.accepted);
      EXPECT_EQ(error.number(), kIllegalFunctionCall);
    }
  }
}

TEST(SystemClockTest, TheLastSecondOf9999IsStillADate) {
  ScopedVariable tz("TZ", "UTC0");
  const DateTime last = SystemClock(253402300799).text_now();
  EXPECT_EQ(last.year, 9999);
  EXPECT_EQ(last.month, 12);
  EXPECT_EQ(last.day, 31);
  EXPECT_EQ(last.second, 59);
}

}  // namespace
}  // namespace tovask
