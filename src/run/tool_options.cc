#include "run/tool_options.h"

#include <string_view>

#include "run/run_settings.h"
#include "system/run_error.h"

namespace tovask {

namespace {

[[noreturn]] void usage_error(const std::string& what) {
  throw RunError(kIllegalFunctionCall, what + " (see tovask --help)");
}

}  // namespace

ToolOptions read_tool_options(const std::vector<std::string>& words) {
  ToolOptions options;
  std::size_t i = 0;
  for (; i < words.size() && words[i].starts_with("--"); ++i) {
    const std::string& word = words[i];
    const std::size_t equals = word.find('=');
    const std::string name = word.substr(0, equals);
    // "--html FILE" or "--html=FILE".
    const auto value = [&]() -> std::string {
      if (equals != std::string::npos) return word.substr(equals + 1);
      if (i + 1 >= words.size()) usage_error("The option " + name + " needs a file name");
      return words[++i];
    };
    if (name == "--help" || name == "--version") {
      if (words.size() != 1) usage_error("The option " + name + " stands alone");
      options.command =
          name == "--help" ? ToolOptions::Command::help : ToolOptions::Command::version;
    } else if (name == "--check" && equals == std::string::npos) {
      options.command = ToolOptions::Command::check;
    } else if (name == "--html") {
      options.html_path = value();
    } else if (name == "--json") {
      options.json_path = value();
    } else {
      usage_error("Unknown option " + word);
    }
    if ((name == "--html" || name == "--json") &&
        (name == "--html" ? options.html_path : options.json_path)->empty()) {
      usage_error("The option " + name + " needs a file name");
    }
  }
  if (i < words.size() && words[i].starts_with("-")) usage_error("Unknown option " + words[i]);
  options.command_tail = command_tail_from_arguments(
      std::vector<std::string>(words.begin() + static_cast<long>(i), words.end()));
  return options;
}

}  // namespace tovask
