#pragma once

#include <string_view>

namespace tovask {

// Runs an operator's command through the system's command interpreter and waits for it to end.
class CommandInterpreter {
 public:
  virtual ~CommandInterpreter() = default;
  // The command's exit status (on POSIX, 128 + n for a command that a signal ended). An
  // interpreter that cannot start throws RunError.
  virtual int run(std::string_view command) = 0;
  // Whether run() would find a program for the command's first word: a file of that name in
  // the current directory (as run() takes it), a program on the search path, or a command the
  // interpreter carries itself. False for a command without a word.
  virtual bool finds_command(std::string_view command) = 0;
};

}  // namespace tovask
