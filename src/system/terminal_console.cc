#include "system/terminal_console.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "system/cp437.h"

namespace tovask {

namespace {

constexpr char kEscape = '\x1b';

std::string cursor_to(int row, int column) {
  return std::string(1, kEscape) + "[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

// Without UTF-8 only printable ASCII reaches the terminal: an area name read from a file
// could otherwise carry control codes that would drive it. The Windows console is switched to
// code page 437 and shows its upper half itself.
char to_ascii(unsigned char c) {
  if (c >= 32 && c <= 126) return static_cast<char>(c);
#ifdef _WIN32
  if (c >= 128) return static_cast<char>(c);
#endif
  if (c == static_cast<unsigned char>(kSquare)) return '*';
  if (c == 0 || c == 255) return ' ';  // shown blank on the PC screen too
  return '?';
}

}  // namespace

TerminalConsole::TerminalConsole(int fd, bool is_tty, bool utf8, int key_fd)
    : fd_(fd), is_tty_(is_tty), utf8_(utf8), key_fd_(key_fd) {}

TerminalConsole::~TerminalConsole() {
  if (is_tty_) emit(kRestoreSequence);
  flush();
}

void TerminalConsole::clear_screen() {
  model_.clear_screen();
  wiping_ = false;
  if (!is_tty_) return;
  // Scrolling over the whole screen, so a line end on row 25 scrolls as the model does.
  emit("\x1b[1;25r");
  for (int r = 1; r < kRows; ++r) emit(cursor_to(r, 1) + "\x1b[2K");
  emit(cursor_to(1, 1));
}

void TerminalConsole::move_to(int row, int column) {
  model_.move_to(row, column);
  if (is_tty_) {
    emit(cursor_to(row, column));
  } else {
    // A transcript cannot go back: what is written over rows is appended, and the rows of
    // blanks that only wipe them (until the next text or empty line) are left out.
    wiping_ = true;
  }
}

void TerminalConsole::write(std::string_view cp437) {
  model_.write(cp437);
  if (!cp437.empty()) line_written_ = true;
  for (char c : cp437) {
    const auto byte = static_cast<unsigned char>(c);
    // A transcript holds a line's blanks back until something follows them on the line.
    if (!is_tty_ && byte == ' ') {
      ++held_blanks_;
      continue;
    }
    line_has_text_ = true;
    if (held_blanks_ > 0) {
      pending_.append(held_blanks_, ' ');
      held_blanks_ = 0;
    }
    if (utf8_) {
      emit(cp437_to_utf8(byte));
    } else {
      pending_ += to_ascii(byte);
    }
  }
}

void TerminalConsole::end_line() {
  model_.end_line();
  held_blanks_ = 0;
  if (is_tty_) {
    emit("\r\n");
  } else {
    // Only a row of blanks after a cursor move is a wipe; an empty line is meant as one.
    const bool wipe = wiping_ && line_written_ && !line_has_text_;
    if (!wipe) {
      emit("\n");
      wiping_ = false;
    }
    line_has_text_ = false;
    line_written_ = false;
    // A log need not take each line on its own write: lines wait until 64 KiB or a second
    // has gathered (a run writes a line an area). The run flushes before a batch command
    // runs and at its end, and a wait for a key flushes too.
    constexpr std::size_t kTranscriptBatch = 64 * 1024;
    const auto now = std::chrono::steady_clock::now();
    if (pending_.empty()) return;
    if (held_since_ == std::chrono::steady_clock::time_point{}) held_since_ = now;
    if (pending_.size() < kTranscriptBatch && now - held_since_ < std::chrono::seconds(1)) {
      return;
    }
  }
  flush();
}

void TerminalConsole::beep() {
  model_.beep();
  if (is_tty_) sound_tone();
}

void TerminalConsole::flush() {
  std::size_t done = 0;
  while (done < pending_.size()) {
    const ssize_t n = ::write(fd_, pending_.data() + done, pending_.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // A terminal that takes nothing more cannot show an error either; the run's files and
      // its exit status still tell how it went.
      break;
    }
  }
  pending_.clear();
  held_since_ = {};
}

bool TerminalConsole::wait_for_key(Clock& clock, double seconds) {
  flush();  // the countdown's number is on the screen (or in the log) while it waits
  if (key_fd_ < 0) return Console::wait_for_key(clock, seconds);
  return wait_for_key_press(clock, seconds);
}

void TerminalConsole::emit(std::string_view bytes) { pending_.append(bytes); }

}  // namespace tovask
