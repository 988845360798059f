/*
 * Keeps a text screen in memory: each byte written takes the cell at the cursor, control bytes
 * included, and only wrapping or end_line() moves down a row. Rows and columns count from 1 and
 * the cells from 0, hence the subtractions. Moving down from the last row scrolls the grid
 * instead.
 */
#include "system/screen_console.h"

#include <algorithm>

#include "system/run_error.h"

namespace tovask {

ScreenConsole::ScreenConsole() {
  for (auto& r : cells_) r.fill(' ');
}

// The last row keeps its text.
void ScreenConsole::clear_screen() {
  for (int r = 0; r < kRows - 1; ++r) cells_[static_cast<std::size_t>(r)].fill(' ');
  row_ = 1;
  column_ = 1;
}

void ScreenConsole::move_to(int row, int column) {
  if (row < 1 || row > kRows || column < 1 || column > kColumns) {
    throw RunError(kIllegalFunctionCall, "Cursor position off the screen: row " +
                                             std::to_string(row) + ", column " +
                                             std::to_string(column));
  }
  row_ = row;
  column_ = column;
}

void ScreenConsole::scroll_up() {
  for (int r = 0; r < kRows - 1; ++r) {
    cells_[static_cast<std::size_t>(r)] = cells_[static_cast<std::size_t>(r + 1)];
  }
  cells_[kRows - 1].fill(' ');
  ++scrolled_;
}

void ScreenConsole::write(std::string_view cp437) {
  for (char c : cp437) {
    if (column_ > kColumns) {
      column_ = 1;
      if (row_ == kRows) {
        scroll_up();
      } else {
        ++row_;
      }
    }
    cells_[static_cast<std::size_t>(row_ - 1)][static_cast<std::size_t>(column_ - 1)] = c;
    ++column_;
  }
}

// At time 100 with a key due at 103, a wait of 5 sleeps 3 and uses up the key, while a wait of 2
// sleeps in full and leaves it for later. A key time already past returns at once.
bool ScreenConsole::wait_for_key(Clock& clock, double seconds) {
  if (key_at_) {
    const double now = clock.time_of_day();
    if (*key_at_ <= now + seconds) {
      clock.sleep(std::max(0.0, *key_at_ - now));
      key_at_.reset();
      return true;
    }
  }
  clock.sleep(seconds);
  return false;
}

void ScreenConsole::end_line() {
  column_ = 1;
  if (row_ == kRows) {
    scroll_up();
  } else {
    ++row_;
  }
}

std::string ScreenConsole::row_text(int row) const {
  const auto& cells = cells_[static_cast<std::size_t>(row - 1)];
  std::string text(cells.begin(), cells.end());
  // In a blank row the search gives npos, and npos + 1 is 0, so the whole text goes.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string ScreenConsole::screen_text() const {
  std::string text;
  for (int r = 1; r <= kRows; ++r) text += row_text(r) + "\n";
  return text;
}

}  // namespace tovask
