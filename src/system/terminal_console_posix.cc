#include "system/terminal_console.h"

#include <strings.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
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

}  // namespace

void TerminalConsole::sound_tone() {
  pending_ += kBell;
  flush();
  wait_for_tone();
}

std::unique_ptr<TerminalConsole> make_terminal_console() {
  return std::make_unique<TerminalConsole>(STDOUT_FILENO, ::isatty(STDOUT_FILENO) == 1,
                                           locale_is_utf8());
}

}  // namespace tovask
