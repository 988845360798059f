#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "run/board_check.h"
#include "run/tool_options.h"
#include "system/command_interpreter.h"
#include "system/files.h"

namespace tovask {

// The sysop's commands beside a run: --help, --version, and --check, which reports on `out`
// what the run of the same command line would meet and writes nothing else. Returns their
// exit status; nothing for a run.
std::optional<int> run_sysop_option(const ToolOptions& options, FileSystem& files,
                                    CommandInterpreter& shell, std::ostream& out);

}  // namespace tovask
