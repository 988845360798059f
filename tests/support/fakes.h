#pragma once

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "system/clock.h"
#include "system/command_interpreter.h"

namespace tovask::testing {

// A clock that stands still until asked to sleep; sleeping moves it forward at once.
class FakeClock : public Clock {
 public:
  explicit FakeClock(DateTime text = {}, double time_of_day = 9 * 3600 + 5 * 60)
      : text_(text), time_of_day_(time_of_day) {}
  DateTime text_now() override { return text_; }
  double time_of_day() override {
    double now = time_of_day_;
    time_of_day_ += step_;
    if (time_of_day_ >= 86400) time_of_day_ -= 86400;
    return now;
  }
  void sleep(double seconds) override {
    sleeps.push_back(seconds);
    time_of_day_ += seconds;
    if (time_of_day_ >= 86400) time_of_day_ -= 86400;
  }
  void set_text(DateTime text) { text_ = text; }
  void set_time_of_day(double t) { time_of_day_ = t; }
  // Every reading of the time of day advances the clock by this much.
  void set_step(double step) { step_ = step; }

  std::vector<double> sleeps;

 private:
  DateTime text_;
  double time_of_day_;
  double step_ = 0;
};

// Records the commands and runs an optional action in their place (leaving an archive behind,
// as a real batch file would).
class FakeShell : public CommandInterpreter {
 public:
  void run(std::string_view command) override {
    commands.emplace_back(command);
    if (action) action(std::string(command));
  }
  std::vector<std::string> commands;
  std::function<void(const std::string&)> action;
};

}  // namespace tovask::testing
