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

}  // namespace tovask
