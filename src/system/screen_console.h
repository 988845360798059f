#pragma once

#include <array>
#include <optional>
#include <string>

#include "system/console.h"

namespace tovask {

// An 80x25 grid of bytes with a cursor, as a VT terminal shows it: writing the 81st character of
// a row wraps first, so an 80-character line and its line end take one row.
class ScreenConsole : public Console {
 public:
  ScreenConsole();

  void clear_screen() override;
  void move_to(int row, int column) override;
  int row() const override { return row_; }
  int column() const { return column_; }
  void write(std::string_view cp437) override;
  void end_line() override;
  void beep() override { ++beeps_; }
  // Sleeps on the clock, or until the key pressed with press_key_at().
  bool wait_for_key(Clock& clock, double seconds) override;

  // A key pressed at this time of day, for the next wait that reaches it.
  void press_key_at(double time_of_day) { key_at_ = time_of_day; }

  // Row 1 to 25 with its trailing blanks removed.
  std::string row_text(int row) const;
  // All 25 rows, trailing blanks removed, each followed by "\n".
  std::string screen_text() const;
  int beeps() const { return beeps_; }
  int scrolled_rows() const { return scrolled_; }

 private:
  void scroll_up();

  std::array<std::array<char, kColumns>, kRows> cells_;
  int row_ = 1;
  int column_ = 1;  // 81 after the 80th character of a row: the wrap is pending
  int beeps_ = 0;
  int scrolled_ = 0;
  std::optional<double> key_at_;
};

}  // namespace tovask
