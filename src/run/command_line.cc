#include "run/command_line.h"

#include "system/run_error.h"
#include "system/system_clock.h"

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

std::optional<long long> fixed_epoch_for(const ToolOptions& options, std::ostream& out,
                                         std::optional<int>& stop) {
  if (options.command != ToolOptions::Command::run &&
      options.command != ToolOptions::Command::check) {
    return std::nullopt;
  }
  try {
    return source_date_epoch_from_environment();
  } catch (const RunError& error) {
    out << error.report_line() << std::endl;
    stop = error.number();
    return std::nullopt;
  }
}

}  // namespace tovask
