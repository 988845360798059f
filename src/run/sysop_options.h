#pragma once

#include <istream>
#include <ostream>

#include "run/command_line.h"
#include "run/tool_options.h"
#include "system/command_interpreter.h"
#include "system/files.h"

namespace tovask {

// The sysop's commands beside a run: --help, --version; --check, which reports on `out` what
// the run of the same command line would meet and writes nothing else; --areas, the area file
// as a table; --write-areas, the area file from a TSV (`in` for "-"). Writes the command's
// text on `out`, shown as the terminal shows it (sysop_layout), and returns its exit status
// (sysop_output_status). An error that stops the command is a RunError; the entry point
// reports it as the command's last line (see tovask_main). Not for a run.
int run_sysop_command(const ToolOptions& options, FileSystem& files, CommandInterpreter& shell,
                      std::ostream& out, std::istream& in);

// What a sysop command's lines keep of their layout on the terminal: the line ends, and the
// tabs of the --areas table.
KeptLayout sysop_layout(ToolOptions::Command command);

// The exit status of a sysop command whose text is on `out`: `status`, but an output that could
// not be written is the command's failure too (its line goes to standard error).
int sysop_output_status(std::ostream& out, int status);

}  // namespace tovask
