#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "run/board_check.h"
#include "system/command_interpreter.h"
#include "system/files.h"

namespace tovask {

// The sysop's command lines beside a run: "--help" or "--version" as the whole command line,
// and "--check" followed by a run's switches, which reports on `out` what such a run would
// meet and writes nothing else. Returns their exit status; nothing for every other command
// line, which is a run's.
std::optional<int> run_sysop_option(const std::vector<std::string>& words, FileSystem& files,
                                    CommandInterpreter& shell, std::ostream& out);

}  // namespace tovask
