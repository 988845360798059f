#pragma once

#include <string_view>

#include "system/command_interpreter.h"

namespace tovask {

// The interpreter named by COMSPEC (cmd.exe when it is unset), started with "/C" and the
// command as typed, in the current directory, on the run's own console.
class WindowsCommandInterpreter : public CommandInterpreter {
 public:
  int run(std::string_view command) override;
  bool finds_command(std::string_view command) override;
};

}  // namespace tovask
