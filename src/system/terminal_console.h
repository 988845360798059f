#pragma once

#include <chrono>
#include <memory>

#include "system/console.h"
#include "system/screen_console.h"

namespace tovask {

// The real terminal. On a TTY it speaks VT sequences and keeps an 80x25 ScreenConsole to know
// its cursor row; otherwise it writes a plain transcript without escape sequences that reads
// well in a log. Code page 437 text is shown as UTF-8 when the locale is UTF-8. With a keyboard
// (`key_fd`, a terminal's descriptor; -1 for none) a wait ends at a key press.
class TerminalConsole : public Console {
 public:
  TerminalConsole(int fd, bool is_tty, bool utf8, int key_fd = -1);
  ~TerminalConsole() override;

  void clear_screen() override;
  void move_to(int row, int column) override;
  int row() const override { return model_.row(); }
  void write(std::string_view cp437) override;
  void end_line() override;
  void beep() override;
  bool redraws_in_place() const override { return is_tty_; }
  void flush() override;
  bool wait_for_key(Clock& clock, double seconds) override;

  // Shows the cursor and resets scrolling, for the exit and for a signal handler to copy. The
  // reset homes the cursor, so it is saved around it (DECSC, DECRC): the shell's prompt then
  // follows the last line written, not the top row.
  static constexpr std::string_view kRestoreSequence =
      "\x1b"
      "7\x1b[r\x1b"
      "8\x1b[?25h";

 private:
  void emit(std::string_view bytes);
  // The bell on a TTY, sounded the platform's way; returns when the tone is over.
  void sound_tone();
  // The keyboard's half of wait_for_key, the platform's way.
  bool wait_for_key_press(Clock& clock, double seconds);

  int fd_;
  bool is_tty_;
  bool utf8_;
  ScreenConsole model_;
  std::string pending_;
  // A transcript's lines go out together, at the latest a second after the first of them.
  std::chrono::steady_clock::time_point held_since_{};
  // Blanks of the current transcript line, written only when more text follows on the line.
  std::size_t held_blanks_ = 0;
  // A transcript after a cursor move, until a line that is more than blanks.
  bool wiping_ = false;
  bool line_has_text_ = false;  // something but blanks is on the current line
  bool line_written_ = false;   // anything at all, blanks included
  int key_fd_;
  bool waited_for_keys_ = false;  // keys pressed before the first wait are dropped then
};

// The terminal console for standard output, reading the locale from the environment (POSIX;
// on Windows a WindowsConsole wraps one).
std::unique_ptr<TerminalConsole> make_terminal_console();

}  // namespace tovask
