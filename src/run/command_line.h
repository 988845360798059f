#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "run/board_file.h"
#include "run/tool_options.h"

namespace tovask {

// The tool's options from the words of the command line, as each platform's main reads them.
// A usage error is one line on `errors`, and nothing: no other step may run.
std::optional<ToolOptions> tool_options_from_command_line(const std::vector<std::string>& words,
                                                          std::ostream& errors);

// With --board: the board file at `board_file` (the host path the option names) read into
// `options`: its [run] as the command tail, its [publish] as the side outputs, the command of
// the command line kept (--check, --areas, --write-areas). Returns the board's drives and
// directory. A DOS command tail or a [publish] option beside --board, or a fault of the board
// file, is its one line on `errors`, the exit status in `stop`, and nothing.
std::optional<BoardFile> board_file_for(ToolOptions& options,
                                        const std::filesystem::path& board_file,
                                        std::ostream& errors, std::optional<int>& stop);

// Makes the board's directory the current one, where the batch file runs as well. False when
// it cannot, with its line on `errors` and the status in `stop`.
bool enter_run_directory(const BoardFile& board, std::ostream& errors, std::optional<int>& stop);

// The instant SOURCE_DATE_EPOCH fixes, for a run and for the check of one (--help and
// --version do not depend on it). One that names no date is its error line on `out` and the
// exit status in `stop`.
std::optional<long long> fixed_epoch_for(const ToolOptions& options, std::ostream& out,
                                         std::optional<int>& stop);

}  // namespace tovask
