#include "system/terminal_console.h"

#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace tovask {

namespace {

constexpr char kBell = '\a';

// The quarter second the tone lasts; the run goes on (or exits) only after it.
void wait_for_tone() {
  timespec left{0, 250'000'000};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

bool contains_ignoring_case(std::string_view text, std::string_view part) {
  if (part.size() > text.size()) return false;
  for (std::size_t i = 0; i + part.size() <= text.size(); ++i) {
    if (::strncasecmp(text.data() + i, part.data(), part.size()) == 0) return true;
  }
  return false;
}

bool locale_is_utf8() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') continue;
    return contains_ignoring_case(value, "UTF-8") || contains_ignoring_case(value, "utf8");
  }
  return false;
}

// While a wait reads keys the terminal is out of its line mode, and a signal that stops the run
// must put it back before the run's own handler ends the process. Static storage, read by the
// handler.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr std::size_t kStopSignalCount = sizeof kStopSignals / sizeof kStopSignals[0];
struct termios line_mode;
struct termios key_mode;
volatile sig_atomic_t raw_fd = -1;  // the terminal while it is out of line mode
struct sigaction before_wait[kStopSignalCount];
bool handler_installed[kStopSignalCount];
struct sigaction suspend_handler;
struct sigaction before_suspend;
bool suspend_installed = false;

// The terminal belongs to this process's group: a run in the background would be stopped by
// touching its mode or reading it.
bool in_foreground(int fd) { return ::tcgetpgrp(fd) == ::getpgrp(); }

// Ctrl-Z during the wait: the shell gets its terminal back in line mode, the run stops as it
// would have, and when it is continued in the foreground the wait takes keys again. Continued
// in the background it leaves the terminal alone (raw_fd -1), and the wait goes on by the
// clock.
extern "C" void suspend_in_line_mode(int) {
  const int saved_errno = errno;
  const int fd = raw_fd;
  if (fd >= 0) ::tcsetattr(fd, TCSANOW, &line_mode);
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  ::sigaction(SIGTSTP, &stop, nullptr);
  sigset_t suspend;
  sigemptyset(&suspend);
  sigaddset(&suspend, SIGTSTP);
  ::raise(SIGTSTP);  // pending while this handler blocks it; it stops the run when let through
  ::sigprocmask(SIG_UNBLOCK, &suspend, nullptr);
  // Continued.
  ::sigprocmask(SIG_BLOCK, &suspend, nullptr);
  ::sigaction(SIGTSTP, &suspend_handler, nullptr);
  if (fd >= 0) {
    if (in_foreground(fd) && ::tcsetattr(fd, TCSANOW, &key_mode) == 0) {
      raw_fd = fd;
    } else {
      raw_fd = -1;
    }
  }
  errno = saved_errno;
}

extern "C" void put_back_line_mode(int signal_number) {
  const int fd = raw_fd;
  if (fd >= 0) ::tcsetattr(fd, TCSANOW, &line_mode);
  for (std::size_t i = 0; i < kStopSignalCount; ++i) {
    if (kStopSignals[i] != signal_number) continue;
    // Then what the signal did before the wait: the run's handler, or the default (raised
    // again, it takes effect when this handler returns).
    const struct sigaction& before = before_wait[i];
    if ((before.sa_flags & SA_SIGINFO) == 0 && before.sa_handler == SIG_DFL) {
      ::sigaction(signal_number, &before, nullptr);
      ::raise(signal_number);
    } else if ((before.sa_flags & SA_SIGINFO) == 0 && before.sa_handler != SIG_IGN) {
      before.sa_handler(signal_number);
    }
  }
}

double monotonic_seconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

enum class Poll { key, timeout, no_keyboard };

// Waits up to `seconds` for input on fd, and takes what was typed.
Poll poll_for_key(int fd, double seconds) {
  const double end = monotonic_seconds() + seconds;
  for (;;) {
    const double left = end - monotonic_seconds();
    if (left <= 0) return Poll::timeout;
    pollfd keyboard{fd, POLLIN, 0};
    const double milliseconds = std::ceil(left * 1000);
    const int ready =
        ::poll(&keyboard, 1, milliseconds > INT_MAX ? INT_MAX : static_cast<int>(milliseconds));
    if (ready < 0 && errno == EINTR) {
      // Continued in the background after Ctrl-Z: the keyboard is the shell's now.
      if (raw_fd < 0) return Poll::no_keyboard;
      continue;
    }
    if (ready < 0) return Poll::no_keyboard;
    if (ready == 0) continue;  // the deadline decides
    if ((keyboard.revents & POLLIN) == 0) return Poll::no_keyboard;
    // A key may send several bytes (an arrow key is an escape sequence): all of them go.
    char typed[64];
    const ssize_t n = ::read(fd, typed, sizeof typed);
    if (n > 0) return Poll::key;
    if (n < 0 && errno == EINTR) continue;
    return Poll::no_keyboard;  // the terminal hung up
  }
}

}  // namespace

bool TerminalConsole::wait_for_key_press(Clock& clock, double seconds) {
  struct termios mode {};
  if (!in_foreground(key_fd_) || ::tcgetattr(key_fd_, &mode) != 0) {
    return Console::wait_for_key(clock, seconds);
  }
  struct termios keys = mode;
  keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));  // Ctrl-C still interrupts
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;

  line_mode = mode;
  key_mode = keys;
  struct sigaction handler {};
  handler.sa_handler = put_back_line_mode;
  sigemptyset(&handler.sa_mask);
  for (int signal_number : kStopSignals) sigaddset(&handler.sa_mask, signal_number);
  for (std::size_t i = 0; i < kStopSignalCount; ++i) {
    handler_installed[i] = false;
    if (::sigaction(kStopSignals[i], nullptr, &before_wait[i]) != 0) continue;
    if ((before_wait[i].sa_flags & SA_SIGINFO) == 0 && before_wait[i].sa_handler == SIG_IGN) {
      continue;
    }
    handler_installed[i] = ::sigaction(kStopSignals[i], &handler, nullptr) == 0;
  }
  suspend_installed = false;
  if (::sigaction(SIGTSTP, nullptr, &before_suspend) == 0 &&
      (before_suspend.sa_flags & SA_SIGINFO) == 0 && before_suspend.sa_handler == SIG_DFL) {
    suspend_handler = handler;
    suspend_handler.sa_handler = suspend_in_line_mode;
    suspend_installed = ::sigaction(SIGTSTP, &suspend_handler, nullptr) == 0;
  }
  raw_fd = key_fd_;
  // The first wait drops what was typed during the run: only a key pressed now ends it.
  const bool raw = ::tcsetattr(key_fd_, waited_for_keys_ ? TCSANOW : TCSAFLUSH, &keys) == 0;
  waited_for_keys_ = true;
  const Poll result = raw ? poll_for_key(key_fd_, seconds) : Poll::no_keyboard;
  // A Ctrl-Z now waits until the line mode is back and the stop is the default one again.
  sigset_t suspend;
  sigemptyset(&suspend);
  sigaddset(&suspend, SIGTSTP);
  sigset_t before_mask;
  ::sigprocmask(SIG_BLOCK, &suspend, &before_mask);
  // Not when a Ctrl-Z has put the line mode back already: a run in the background that sets
  // the mode is stopped for it.
  if (raw && raw_fd >= 0) ::tcsetattr(key_fd_, TCSANOW, &mode);
  raw_fd = -1;
  if (suspend_installed) ::sigaction(SIGTSTP, &before_suspend, nullptr);
  ::sigprocmask(SIG_SETMASK, &before_mask, nullptr);
  for (std::size_t i = 0; i < kStopSignalCount; ++i) {
    if (handler_installed[i]) ::sigaction(kStopSignals[i], &before_wait[i], nullptr);
  }
  if (result == Poll::no_keyboard) {
    // No keys to wait for: the rest of the time on the clock, as in a log.
    key_fd_ = -1;
    return Console::wait_for_key(clock, seconds);
  }
  return result == Poll::key;
}

void TerminalConsole::sound_tone() {
  pending_ += kBell;
  flush();
  wait_for_tone();
}

std::unique_ptr<TerminalConsole> make_terminal_console() {
  const bool is_tty = ::isatty(STDOUT_FILENO) == 1;
  // Keys only where the screen is a terminal too: a log waits as it always did.
  const bool keyboard = is_tty && ::isatty(STDIN_FILENO) == 1;
  return std::make_unique<TerminalConsole>(STDOUT_FILENO, is_tty, locale_is_utf8(),
                                           keyboard ? STDIN_FILENO : -1);
}

}  // namespace tovask
