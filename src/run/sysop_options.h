#pragma once

#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "run/board_check.h"
#include "run/tool_options.h"
#include "system/command_interpreter.h"
#include "system/files.h"

namespace tovask {

// The sysop's commands beside a run: --help, --version; --check, which reports on `out` what
// the run of the same command line would meet and writes nothing else; --areas, the area file
// as a table; --write-areas, the area file from a TSV (`in` for "-"). Returns their exit
// status; nothing for a run.
std::optional<int> run_sysop_option(const ToolOptions& options, FileSystem& files,
                                    CommandInterpreter& shell, std::ostream& out, std::istream& in);
// The same with the process's standard input.
std::optional<int> run_sysop_option(const ToolOptions& options, FileSystem& files,
                                    CommandInterpreter& shell, std::ostream& out);

}  // namespace tovask
