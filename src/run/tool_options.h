#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tovask {

// The tool's own options: the leading words of the command line that begin with "--". Every
// word after them is the DOS command tail, read by the classic switch rules.
struct ToolOptions {
  enum class Command { run, check, help, version };
  Command command = Command::run;
  std::optional<std::string> html_path;  // host paths, not DOS paths
  std::optional<std::string> json_path;
  std::string command_tail;

  bool operator==(const ToolOptions&) const = default;
};

// Reads the options and joins the rest into the command tail. An unknown option, an option
// without its value, --help or --version beside other words, or a first word that begins with
// "-" but is no option ("-h"): RunError 5 whose reason names the word and --help.
ToolOptions read_tool_options(const std::vector<std::string>& words);

}  // namespace tovask
