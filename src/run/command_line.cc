#include "run/command_line.h"

#include "system/run_error.h"

namespace tovask {

std::optional<ToolOptions> tool_options_from_command_line(const std::vector<std::string>& words,
                                                          std::ostream& errors) {
  try {
    return read_tool_options(words);
  } catch (const RunError& error) {
    errors << "tovask: " << error.reason() << '\n';
    return std::nullopt;
  }
}

}  // namespace tovask
