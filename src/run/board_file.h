#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "run/tool_options.h"
#include "system/drive_map.h"

namespace tovask {

// A board file: everything a nightly run needs, in TOML.
//
//   directory = "..."   the run's directory (default: the board file's own; relative to it)
//   [drives]            C = "/srv/bbs": a DOS drive letter and its absolute host directory
//   [run]               the switches, by name: security, printer_format, destination,
//                       listing, title, archive_batch, archive_as_exe, keep_only_archive,
//                       sort_files_bbs, messages, pause; and skip_missing_areas, the
//                       option --skip-missing-areas
//   [publish]           the side outputs and the state file: html, json, new_files, atom,
//                       state (host paths, relative to the run's directory), new_days,
//                       site_url, download_url
struct BoardFile {
  // What the equivalent command line gives: [run] as the RunSettings its switches would give
  // (options.run_settings, each text as written, with no command tail), and [publish] as the
  // --html, --json, ... options.
  ToolOptions options;
  DriveMap drives;
  std::filesystem::path directory;  // absolute
};

// The largest board file read: anything longer is no board file.
constexpr std::uintmax_t kMaxBoardFileBytes = 1 << 20;

// Reads a board file's text. `name` is the file as messages name it, `location` the absolute
// directory that holds it. Any fault is RunError 5 whose reason is "NAME:LINE:COLUMN: what":
// a TOML error, an unknown key or table, a wrong type, a number out of its range, a text the
// switch rules could not hold (a "/", a line end, a character code page 437 does not have),
// a DOS path with a drive [drives] does not map, a drive key that is not one letter, a drive
// directory that is not absolute.
BoardFile read_board_file(std::string_view text, const std::string& name,
                          const std::filesystem::path& location);

// Reads the board file at `path` and then its text as above. A file that cannot be read:
// RunError 53 (or the error its reading meets).
BoardFile load_board_file(const std::filesystem::path& path, const std::string& name);

}  // namespace tovask
