#pragma once

#include <string>

#include "system/command_interpreter.h"
#include "system/files.h"

namespace tovask {

// `/bin/sh -c` with the command as typed, in the current directory. As on DOS, a first word
// that names a file in the current directory (matched case-insensitively, backslashes as
// separators) runs from there.
class PosixCommandInterpreter : public CommandInterpreter {
 public:
  explicit PosixCommandInterpreter(FileSystem& files);
  int run(std::string_view command) override;
  bool finds_command(std::string_view command) override;

  // The command line that is handed to /bin/sh -c.
  std::string shell_command(std::string_view command);

 private:
  FileSystem& files_;
};

}  // namespace tovask
