#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "run/tool_options.h"

namespace tovask {

// The tool's options from the words of the command line, as each platform's main reads them.
// A usage error is one line on `errors`, and nothing: no other step may run.
std::optional<ToolOptions> tool_options_from_command_line(const std::vector<std::string>& words,
                                                          std::ostream& errors);

// The instant SOURCE_DATE_EPOCH fixes, for a run and for the check of one (--help and
// --version do not depend on it). One that names no date is its error line on `out` and the
// exit status in `stop`.
std::optional<long long> fixed_epoch_for(const ToolOptions& options, std::ostream& out,
                                         std::optional<int>& stop);

}  // namespace tovask
