#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/run_plan.h"
#include "system/command_interpreter.h"
#include "system/files.h"

namespace tovask {

// One line of the check's report.
struct CheckFinding {
  enum class Kind { error, warning, note };
  Kind kind = Kind::error;
  int area_number = 0;   // 0 for a file that belongs to no area
  int error_number = 0;  // an error: the number a real run stops with at this point
  std::string line;
};

struct BoardCheck {
  std::vector<CheckFinding> findings;  // in the order a run meets them
  int record_count = 0;
  int areas_checked = 0;  // the areas within the security limit
  // The first error a real run would stop with, or 0 when it would run to its end.
  int exit_status = 0;
  std::string summary;
};

// What a run with `command_tail` would meet, found without running it: fileinfo.sys and the
// FILES.BBS of every area the run would list are read, every path the run would use is
// resolved, and nothing is written, created or deleted. Errors are reported with the number
// the run would stop with; warnings are what the run reads other than the sysop may expect
// (uncounted entries, long lines, LF-only line ends, a FILES.BBS in UTF-8, sizes in the
// overflow form, switches it skips); notes are message files it skips and, last, one
// "Output: NOTE: " line for each output with the host path it goes to.
// With `skip_missing_areas` (--skip-missing-areas) an area whose FILES.BBS a run would skip
// is a warning instead of the error it would stop the run with.
BoardCheck check_board(std::string_view command_tail, FileSystem& files, CommandInterpreter& shell,
                       const SideOutputPaths& side_outputs = {}, bool skip_missing_areas = false);

// The same for the tool's options: their settings (a board file's, or the command tail's), side
// outputs and --skip-missing-areas.
BoardCheck check_board(const ToolOptions& options, FileSystem& files, CommandInterpreter& shell);

// For a line that names a file in its first word and gives a size (digits, or digits grouped
// by commas) as its next word, but is no entry line because that size ends in column 20, 22
// or 23 instead of 21: the column the size ends in. Nothing for every other line.
std::optional<int> misplaced_size_end(std::string_view line);

}  // namespace tovask
