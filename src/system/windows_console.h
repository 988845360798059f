#pragma once

#include <memory>
#include <streambuf>
#include <string>

#include "system/console.h"
#include "system/terminal_console.h"

namespace tovask {

// The UTF-8 text of the sysop commands (--areas, --check, --help, a usage error) as a console
// shows it: on a console window each whole character is written as UTF-16 with
// WriteConsoleW, whatever the console's code page; a stream that is no console (a pipe, a
// file) is not taken (console() is false), and its bytes go as UTF-8 through the C runtime.
class ConsoleTextBuffer : public std::streambuf {
 public:
  // `standard_handle`: STD_OUTPUT_HANDLE or STD_ERROR_HANDLE.
  explicit ConsoleTextBuffer(unsigned long standard_handle);
  ~ConsoleTextBuffer() override { sync(); }
  ConsoleTextBuffer(const ConsoleTextBuffer&) = delete;
  ConsoleTextBuffer& operator=(const ConsoleTextBuffer&) = delete;

  bool console() const { return console_; }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* bytes, std::streamsize n) override;
  int sync() override;

 private:
  // Writes what is pending up to its last whole UTF-8 character (all of it with `everything`).
  bool write_pending(bool everything);

  void* handle_ = nullptr;
  bool console_ = false;
  std::string pending_;
};

// Standard output on Windows. On a console it turns on virtual-terminal processing (with the
// delayed wrap of a VT terminal, which the screen model counts on) and output code page 437,
// so TerminalConsole's VT sequences and the code page 437 bytes go out as they are; the
// destructor puts mode and code page back. Redirected, or on a console without VT
// processing, it writes TerminalConsole's plain transcript.
class WindowsConsole : public Console {
 public:
  WindowsConsole();
  ~WindowsConsole() override;
  WindowsConsole(const WindowsConsole&) = delete;
  WindowsConsole& operator=(const WindowsConsole&) = delete;

  void clear_screen() override { terminal_->clear_screen(); }
  void move_to(int row, int column) override { terminal_->move_to(row, column); }
  int row() const override { return terminal_->row(); }
  void write(std::string_view cp437) override { terminal_->write(cp437); }
  void end_line() override { terminal_->end_line(); }
  void beep() override { terminal_->beep(); }
  bool redraws_in_place() const override { return terminal_->redraws_in_place(); }
  void flush() override { terminal_->flush(); }
  bool wait_for_key(Clock& clock, double seconds) override {
    return terminal_->wait_for_key(clock, seconds);
  }

  // For a console control handler, on its own thread, before the process exits: shows the
  // cursor, resets scrolling, and puts mode and code page back. Touches no member state.
  void restore_for_exit() const;

 private:
  void restore_settings() const;

  void* output_;  // the standard output handle
  bool in_vt_mode_ = false;
  unsigned long saved_mode_ = 0;
  unsigned int saved_code_page_ = 0;
  std::unique_ptr<TerminalConsole> terminal_;
};

}  // namespace tovask
