#include "run/tool_options.h"

#include <charconv>
#include <string_view>

#include "run/run_settings.h"
#include "system/cp437.h"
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

// The one line for a file option without a file name: `taken` is the word it would have
// taken, when that is another option or a switch.
[[noreturn]] void no_path_error(const std::string& name, std::string_view what,
                                std::string_view taken = {}, std::string_view taken_as = {}) {
  std::string line = "The option " + name + " needs " + std::string(what);
  if (!taken.empty()) {
    line += ", not the " + std::string(taken_as) + " \"" + std::string(taken) + "\"";
  }
  line += ": give it as ./NAME or by its full path";
  if (!taken.empty()) line += ", or write " + name + "=" + std::string(taken);
  usage_error(line);
}

// Whether the switch reader (read_run_settings) would take `word`, placed in the command
// tail, for one switch of its own: past any leading blanks a "/" and a letter (it reads the
// letter in either case, and passes over one it does not know), the switch's text running to
// the next "/". A word with a further "/" is a host path ("/srv/bbs/files.html").
bool reads_as_a_switch(std::string_view word) {
  const std::size_t slash = word.find_first_not_of(' ');
  if (slash == std::string_view::npos || word[slash] != '/' || slash + 1 >= word.size()) {
    return false;
  }
  const char letter = to_upper_cp437(word[slash + 1]);
  return letter >= 'A' && letter <= 'Z' && word.find('/', slash + 1) == std::string_view::npos;
}

// The value of an option that names a host file or folder, the word after it ("--html FILE"):
// with the value left out the option would take the next word for it, so refused are no word,
// a word that begins with "--" (the next option) and a word the switch reader would take for
// a switch (the command tail's first). "--html=FILE" takes any name but an empty one.
std::string path_word(const std::string& name, const std::vector<std::string>& words,
                      std::size_t& i, std::string_view what = "a file name") {
  if (i + 1 >= words.size()) no_path_error(name, what);
  const std::string& word = words[i + 1];
  if (word.starts_with("--")) no_path_error(name, what, word, "option");
  if (reads_as_a_switch(word)) no_path_error(name, what, word, "switch");
  return words[++i];
}

// A host path option's value, never empty.
void set_path(std::optional<std::string>& field, const std::string& name, std::string value) {
  if (value.empty()) no_path_error(name, "a file name");
  if (field) usage_error("The option " + name + " is given twice");
  field = std::move(value);
}

// What keeps `url` from being an address the outputs publish: it is http:// or https://, then
// a host, at most a ":" and a port number, up to the first "/", "?" or "#" (the authority).
// A user name or password ("user:secret@") is refused, not left out: the option's value is
// then what is published. The reason, or nothing for an address that can be one.
std::optional<std::string> web_address_fault(std::string_view url) {
  const bool http = url.starts_with("http://");
  if (!(http || url.starts_with("https://")) ||
      url.find_first_of(" \t\r\n\"<>") != std::string_view::npos) {
    // An address with an @ is not repeated either: what stands before the @ may be a password.
    if (url.find('@') != std::string_view::npos) return "needs an http:// or https:// address";
    return "needs an http:// or https:// address, not \"" + std::string(url) + "\"";
  }
  // The authority is not repeated in a message: it may hold a password.
  const std::string_view rest = url.substr(http ? 7 : 8);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) {
    return "cannot hold a user name or password (the part before an @): the feed would "
           "publish them";
  }
  // A host in brackets is an IPv6 address, whose colons are its own.
  std::size_t host_end = authority.find(':');
  if (authority.starts_with('[')) {
    host_end = authority.find(']');
    if (host_end == std::string_view::npos) return "needs a \"]\" after its IPv6 host";
    ++host_end;
  }
  const std::string_view host = authority.substr(0, host_end);
  if (host_end < authority.size()) {
    // ":" and the port's digits
    const std::string_view digits = authority.substr(host_end + 1);
    int port = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (authority[host_end] != ':' || digits.empty() || digits.size() > 5 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos || port > 65535) {
      return "needs a port number (0 to 65535) after the host's \":\", and takes no user name "
             "or password";
    }
  }
  if (host.empty() || host == "[]") return "needs a host name after the //";
  return std::nullopt;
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
    const OutputRow* const output = output_row_of_option(name);
    const bool folder = output != nullptr && output->kind == OutputRow::Kind::folder;
    const bool takes_a_file = output != nullptr || name == "--board" || name == "--write-areas";
    const auto value = [&]() -> std::string {
      if (equals != std::string::npos) return word.substr(equals + 1);
      if (takes_a_file) return path_word(name, words, i, folder ? "a folder name" : "a file name");
      if (i + 1 >= words.size()) usage_error("The option " + name + " needs a value");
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
    } else if (output != nullptr) {
      std::string path = value();
      if (path.empty()) no_path_error(name, folder ? "a folder name" : "a file name");
      if (!options.outputs.emplace(output->role, std::move(path)).second) {
        usage_error("The option " + name + " is given twice");
      }
    } else if (name == "--board") {
      set_path(options.board_path, name, value());
    } else if (name == "--new-days") {
      if (options.new_days) usage_error("The option --new-days is given twice");
      options.new_days = day_count(name, value());
    } else if (name == "--site-url") {
      const std::string url = value();
      if (const auto fault = web_address_fault(url))
        usage_error("The option " + name + " " + *fault);
      if (options.site_url) usage_error("The option --site-url is given twice");
      options.site_url = url;
    } else if (name == "--download-url") {
      const std::string url = value();
      if (const auto fault = web_address_fault(url))
        usage_error("The option " + name + " " + *fault);
      if (options.download_url) usage_error("The option --download-url is given twice");
      options.download_url = url;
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

RunSettings run_settings_of(const ToolOptions& options, std::vector<std::string>* skipped) {
  if (options.run_settings) return *options.run_settings;
  return read_run_settings(options.command_tail, skipped);
}

}  // namespace tovask
