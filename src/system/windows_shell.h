#pragma once

#include <string_view>

#include "system/command_interpreter.h"

namespace tovask {

// The interpreter named by COMSPEC (cmd.exe when it is unset), started with "/C" and the
// command as typed, in the current directory, on the run's own console, in a job object: a
// stop of the run, or the run's process ending any way at all, ends the batch and every
// program it started. What a batch that ended by itself left running goes on.
class WindowsCommandInterpreter : public CommandInterpreter {
 public:
  int run(std::string_view command) override;
  bool finds_command(std::string_view command) override;
};

}  // namespace tovask
