#include "run/tool_options.h"

#include <charconv>
#include <string_view>

#include "run/run_settings.h"
#include "system/run_error.h"

namespace tovask {

namespace {

[[noreturn]] void usage_error(const std::string& what) {
  throw RunError(kIllegalFunctionCall, what + " (see tovask --help)");
}

void set_command(ToolOptions& options, ToolOptions::Command command, const std::string& name) {
  if (options.command != ToolOptions::Command::run) {
    usage_error("The option " + name + " cannot go with another command");
  }
  options.command = command;
}

// A host path option's value: "--html FILE" or "--html=FILE", never empty.
void set_path(std::optional<std::string>& field, const std::string& name, std::string value) {
  if (value.empty()) usage_error("The option " + name + " needs a file name");
  if (field) usage_error("The option " + name + " is given twice");
  field = std::move(value);
}

int day_count(const std::string& name, const std::string& value) {
  int days = -1;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), days);
  if (value.empty() || error != std::errc() || end != value.data() + value.size() || days < 0 ||
      days > kMaxNewDays) {
    usage_error("The option " + name + " needs a number of days from 0 to " +
                std::to_string(kMaxNewDays) + ", not \"" + value + "\"");
  }
  return days;
}

}  // namespace

ToolOptions read_tool_options(const std::vector<std::string>& words) {
  ToolOptions options;
  bool format_given = false;
  std::size_t i = 0;
  for (; i < words.size() && words[i].starts_with("--"); ++i) {
    const std::string& word = words[i];
    const std::size_t equals = word.find('=');
    const std::string name = word.substr(0, equals);
    const bool takes_a_file = name == "--html" || name == "--json" || name == "--new-files" ||
                              name == "--atom" || name == "--state" || name == "--board" ||
                              name == "--write-areas";
    const auto value = [&]() -> std::string {
      if (equals != std::string::npos) return word.substr(equals + 1);
      if (i + 1 >= words.size()) {
        usage_error("The option " + name +
                    (takes_a_file ? " needs a file name" : " needs a value"));
      }
      return words[++i];
    };
    if (name == "--help" || name == "--version") {
      if (words.size() != 1) usage_error("The option " + name + " stands alone");
      options.command =
          name == "--help" ? ToolOptions::Command::help : ToolOptions::Command::version;
    } else if (name == "--check" && equals == std::string::npos) {
      set_command(options, ToolOptions::Command::check, name);
    } else if (name == "--areas" && equals == std::string::npos) {
      set_command(options, ToolOptions::Command::areas, name);
    } else if (name == "--write-areas") {
      set_command(options, ToolOptions::Command::write_areas, name);
      set_path(options.write_areas_path, name, value());
    } else if (name == "--format") {
      const std::string format = value();
      if (format == "tsv") {
        options.areas_format = ToolOptions::AreasFormat::tsv;
      } else if (format != "table") {
        usage_error("The option --format takes table or tsv, not \"" + format + "\"");
      }
      format_given = true;
    } else if (name == "--skip-missing-areas" && equals == std::string::npos) {
      if (options.skip_missing_areas) usage_error("The option " + name + " is given twice");
      options.skip_missing_areas = true;
    } else if (name == "--html") {
      set_path(options.html_path, name, value());
    } else if (name == "--json") {
      set_path(options.json_path, name, value());
    } else if (name == "--new-files") {
      set_path(options.new_files_path, name, value());
    } else if (name == "--atom") {
      set_path(options.atom_path, name, value());
    } else if (name == "--state") {
      set_path(options.state_path, name, value());
    } else if (name == "--board") {
      set_path(options.board_path, name, value());
    } else if (name == "--new-days") {
      if (options.new_days) usage_error("The option --new-days is given twice");
      options.new_days = day_count(name, value());
    } else if (name == "--site-url") {
      const std::string url = value();
      if (!(url.starts_with("http://") || url.starts_with("https://")) ||
          url.find_first_of(" \t\r\n\"<>") != std::string::npos) {
        usage_error("The option --site-url needs an http:// or https:// address, not \"" + url +
                    "\"");
      }
      if (options.site_url) usage_error("The option --site-url is given twice");
      options.site_url = url;
    } else {
      usage_error("Unknown option " + word);
    }
  }
  if (format_given && options.command != ToolOptions::Command::areas) {
    usage_error("The option --format goes with --areas");
  }
  if (i < words.size() && words[i].starts_with("-")) usage_error("Unknown option " + words[i]);
  options.has_command_tail = i < words.size();
  options.command_tail = command_tail_from_arguments(
      std::vector<std::string>(words.begin() + static_cast<long>(i), words.end()));
  return options;
}

}  // namespace tovask
