#pragma once

#include <string_view>

#include "system/clock.h"

namespace tovask {

// The 80x25 text screen. Rows and columns count from 1. Text is code page 437 bytes.
class Console {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;

  virtual ~Console() = default;
  // Blanks rows 1 to 24 (row 25 is left alone) and puts the cursor at row 1, column 1.
  virtual void clear_screen() = 0;
  // Off the screen: RunError 5 (illegal function call).
  virtual void move_to(int row, int column) = 0;
  virtual int row() const = 0;
  virtual void write(std::string_view cp437) = 0;
  // CR LF: column 1 of the next row; on row 25 the screen scrolls up one row.
  virtual void end_line() = 0;
  // An 800 Hz tone of a quarter second where the console can; returns when it is over.
  virtual void beep() = 0;
  // False for a log transcript, where a line rewritten in place would only repeat itself.
  virtual bool redraws_in_place() const { return true; }
  // Makes everything written so far visible (before another process writes to the terminal).
  virtual void flush() {}
  // Waits `seconds` on the clock. A console with a keyboard (a terminal, in the foreground)
  // ends the wait at a key press instead, and takes the key: true when a key ended it. Keys
  // pressed before the first wait do not count.
  virtual bool wait_for_key(Clock& clock, double seconds) {
    clock.sleep(seconds);
    return false;
  }
};

inline void write_line(Console& console, std::string_view cp437) {
  console.write(cp437);
  console.end_line();
}

}  // namespace tovask
