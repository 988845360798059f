#pragma once

#include <string_view>

namespace tovask {

// Runs an operator's command through the system's command interpreter and waits for it to end.
// The command's exit status is not examined; an interpreter that cannot start throws RunError.
class CommandInterpreter {
 public:
  virtual ~CommandInterpreter() = default;
  virtual void run(std::string_view command) = 0;
};

}  // namespace tovask
