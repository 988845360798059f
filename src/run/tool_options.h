#pragma once

#include <optional>
#include <string>
#include <vector>

#include "run/outputs.h"
#include "run/run_settings.h"

namespace tovask {

// The tool's own options: the leading words of the command line that begin with "--". Every
// word after them is the DOS command tail, read by the classic switch rules.
struct ToolOptions {
  enum class Command { run, check, help, version, areas, write_areas };
  enum class AreasFormat { table, tsv };
  Command command = Command::run;
  // Host paths, not DOS paths.
  // The side outputs and the state, by the role of their row in the output table
  // (run/outputs.h): --html, --json, --new-files, --atom, --state.
  OutputPaths outputs;
  std::optional<int> new_days;          // --new-days: 0 to kMaxNewDays
  std::optional<std::string> site_url;  // --site-url: http:// or https://
  // --download-url: where the board's web server serves the run's directory (as --site-url)
  std::optional<std::string> download_url;
  std::optional<std::string> board_path;          // --board: the board file
  AreasFormat areas_format = AreasFormat::table;  // --format, with --areas
  std::optional<std::string> write_areas_path;    // --write-areas: the TSV to read
  // --skip-missing-areas: an area whose FILES.BBS cannot be opened is left out of the run.
  bool skip_missing_areas = false;
  std::string command_tail;
  bool has_command_tail = false;  // words followed the options
  // The settings a board file's [run] gave, in place of a command tail's switches.
  std::optional<RunSettings> run_settings;

  bool operator==(const ToolOptions&) const = default;
};

constexpr int kMaxNewDays = 36500;

// Reads the options and joins the rest into the command tail. An unknown option, an option
// without its value or with a value it cannot take (a file option's next word that begins
// with "--" or that the switch reader would take for a switch; "--html=NAME" takes any name
// but an empty one; a --site-url with a user name or password, a port that is not a number,
// or no host), two commands (--check, --areas, --write-areas), --format without --areas,
// --help or --version beside other words, or a first word that begins with "-" but is no
// option ("-h"): RunError 5 whose reason names the word and --help.
ToolOptions read_tool_options(const std::vector<std::string>& words);

// The run's settings: a board file's, or those the command tail's switches give (with
// `skipped`, the switches of no known letter are added to it, as read_run_settings does).
RunSettings run_settings_of(const ToolOptions& options,
                            std::vector<std::string>* skipped = nullptr);

}  // namespace tovask
