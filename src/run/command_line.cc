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

std::optional<BoardFile> board_file_for(ToolOptions& options,
                                        const std::filesystem::path& board_file,
                                        std::ostream& errors, std::optional<int>& stop) {
  const auto refuse = [&](const std::string& what) {
    errors << "tovask: " << what << " (see tovask --help)\n";
    stop = kIllegalFunctionCall;
    return std::nullopt;
  };
  if (options.has_command_tail) {
    return refuse(
        "A board file and a DOS command tail cannot go together: the switches go in "
        "the board file's [run]");
  }
  const std::pair<const std::optional<std::string>*, const char*> publish_paths[] = {
      {&options.html_path, "--html"},           {&options.json_path, "--json"},
      {&options.new_files_path, "--new-files"}, {&options.atom_path, "--atom"},
      {&options.state_path, "--state"},         {&options.site_url, "--site-url"}};
  for (const auto& [path, name] : publish_paths) {
    if (*path) {
      return refuse(std::string("The option ") + name +
                    " cannot go with --board: it goes in the board file's [publish]");
    }
  }
  if (options.new_days) {
    return refuse(
        "The option --new-days cannot go with --board: it goes in the board file's "
        "[publish]");
  }
  try {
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
  } catch (const RunError& error) {
    const bool board_line = error.number() == kIllegalFunctionCall;
    errors << (board_line ? "" : "tovask: ") << error.reason() << '\n';
    stop = error.number();
    return std::nullopt;
  }
}

bool enter_run_directory(const BoardFile& board, std::ostream& errors, std::optional<int>& stop) {
  std::error_code failed;
  std::filesystem::current_path(board.directory, failed);
  if (!failed) return true;
  errors << "tovask: Cannot enter the run's directory " << board.directory.string() << " ("
         << failed.message() << ")\n";
  stop = kPathNotFound;
  return false;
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
