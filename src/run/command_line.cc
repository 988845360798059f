#include "run/command_line.h"

#include "system/cp437.h"
#include "system/run_error.h"
#include "system/system_clock.h"

namespace tovask {

namespace {

// The length of the printable UTF-8 character at `at`: 1 for printable ASCII, 2 to 4 for a
// well-formed sequence (no overlong form, no surrogate, nothing past U+10FFFF) that is no C1
// control character; 0 for a control byte or a byte that starts no such character.
std::size_t printable_character(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead >= 0x20 && lead < 0x7F) return 1;
  // U+0080 to U+009F are the C1 controls.
  if (lead == 0xC2 && text.size() - at > 1 && static_cast<unsigned char>(text[at + 1]) < 0xA0) {
    return 0;
  }
  return utf8_sequence_length(text.substr(at));
}

}  // namespace

std::string terminal_text(std::string_view text, KeptLayout kept) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    const bool layout = (c == '\n' && kept != KeptLayout::none) ||
                        (c == '\t' && kept == KeptLayout::line_ends_and_tabs);
    const std::size_t length = layout ? 1 : printable_character(text, i);
    if (length > 0) {
      shown.append(text.substr(i, length));
      i += length;
    } else {
      shown.append(cp437_to_utf8(static_cast<unsigned char>(c)));
      ++i;
    }
  }
  return shown;
}

namespace {

// The options a board file gives, or a command tail, beside --board: a usage error.
void refuse_beside_board_file(const ToolOptions& options) {
  const auto refuse = [](const std::string& what) {
    throw RunError(kIllegalFunctionCall, what + " (see tovask --help)");
  };
  if (options.has_command_tail) {
    return refuse(
        "A board file and a DOS command tail cannot go together: the switches go in "
        "the board file's [run]");
  }
  std::vector<std::string> publish_options;
  for (const OutputRow& row : output_rows()) {
    if (options.outputs.contains(row.role)) publish_options.push_back(row.option);
  }
  if (options.site_url) publish_options.emplace_back("--site-url");
  if (options.download_url) publish_options.emplace_back("--download-url");
  if (!publish_options.empty()) {
    return refuse("The option " + publish_options.front() +
                  " cannot go with --board: it goes in the board file's [publish]");
  }
  if (options.skip_missing_areas) {
    return refuse(
        "The option --skip-missing-areas cannot go with --board: it goes in the board file's "
        "[run] (skip_missing_areas = true)");
  }
  if (options.new_days) {
    return refuse(
        "The option --new-days cannot go with --board: it goes in the board file's "
        "[publish]");
  }
}

}  // namespace

ToolOptions tool_options_from_command_line(const std::vector<std::string>& words) {
  ToolOptions options = read_tool_options(words);
  if (options.board_path) refuse_beside_board_file(options);
  return options;
}

BoardFile board_file_for(ToolOptions& options, const std::filesystem::path& board_file) {
  BoardFile board = load_board_file(board_file, *options.board_path);
  board.options.command = options.command;
  board.options.areas_format = options.areas_format;
  // The run's directory becomes the current one before the TSV is read: a relative TSV path
  // is the caller's, so it is made absolute while the caller's directory is still current.
  board.options.write_areas_path = options.write_areas_path;
  if (options.write_areas_path && *options.write_areas_path != "-") {
    std::error_code no_directory;
    const std::filesystem::path absolute =
        std::filesystem::absolute(*options.write_areas_path, no_directory);
    if (!no_directory) board.options.write_areas_path = absolute.string();
  }
  // The run takes the board file for one of its files (no output may overwrite it), from
  // the run's directory: its path is made absolute while the caller's is current.
  board.options.board_path = options.board_path;
  {
    std::error_code no_directory;
    const std::filesystem::path absolute =
        std::filesystem::absolute(*options.board_path, no_directory);
    if (!no_directory) board.options.board_path = absolute.string();
  }
  options = board.options;
  return board;
}

void enter_run_directory(const BoardFile& board) {
  std::error_code failed;
  std::filesystem::current_path(board.directory, failed);
  if (!failed) return;
  throw RunError(kPathNotFound, "Cannot enter the run's directory " + board.directory.string() +
                                    " (" + failed.message() + ")");
}

std::optional<long long> fixed_epoch_for(const ToolOptions& options) {
  if (options.command != ToolOptions::Command::run &&
      options.command != ToolOptions::Command::check) {
    return std::nullopt;
  }
  return source_date_epoch_from_environment();
}

}  // namespace tovask
