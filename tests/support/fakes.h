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
// `exit_status` is what each command returns; `known` the first words finds_command() answers
// for (an empty list: every word).
class FakeShell : public CommandInterpreter {
 public:
  int run(std::string_view command) override {
    commands.emplace_back(command);
    if (action) action(std::string(command));
    return exit_status;
  }
  bool finds_command(std::string_view command) override {
    const std::size_t start = command.find_first_not_of(" \t");
    if (start == std::string_view::npos) return false;
    const std::string_view word =
        command.substr(start, command.find_first_of(" \t", start) - start);
    if (known.empty()) return true;
    for (const std::string& name : known) {
      if (name == word) return true;
    }
    return false;
  }
  std::vector<std::string> commands;
  std::function<void(const std::string&)> action;
  int exit_status = 0;
  std::vector<std::string> known;
};

}  // namespace tovask::testing
