#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/board_file.h"
#include "run/tool_options.h"

namespace tovask {

// What a line for the sysop's terminal keeps of the layout bytes: nothing, the line ends of
// a text of lines, or those and the tabs of a table.
enum class KeptLayout { none, line_ends, line_ends_and_tabs };

// A text from files and the host as the terminal is shown it, for the lines of the sysop
// commands and of usage and board file errors: a UTF-8 character stays as it is (a host path,
// text already converted from code page 437); every other byte, a control byte above all, is
// shown as the console shows that byte of code page 437 ("\x1b" as "←", "\a" as "•", a
// code page 437 "\x82" as "é"), so no byte of a file can drive the terminal. A C1 control
// character (U+0080 to U+009F) counts as its two bytes. The result is UTF-8 with no control
// byte but those `kept` names.
std::string terminal_text(std::string_view text, KeptLayout kept = KeptLayout::none);

// The tool's options from the words of the command line, as each platform's main reads them.
// A usage error (an unknown option, or beside --board a DOS command tail or one of the
// options a board file gives) is RunError 5, whose reason is the line after "tovask: ".
ToolOptions tool_options_from_command_line(const std::vector<std::string>& words);

// With --board: the board file at `board_file` (the host path the option names) read into
// `options`: its [run] as the command tail, its [publish] as the side outputs, the command of
// the command line kept (--check, --areas, --write-areas). Returns the board's drives and
// directory. A fault of the board file is its RunError (see load_board_file).
BoardFile board_file_for(ToolOptions& options, const std::filesystem::path& board_file);

// Makes the board's directory the current one, where the batch file runs as well. One it
// cannot enter is RunError 76.
void enter_run_directory(const BoardFile& board);

// The instant SOURCE_DATE_EPOCH fixes, for a run and for the check of one (--help and
// --version do not depend on it). One that names no date is its RunError.
std::optional<long long> fixed_epoch_for(const ToolOptions& options);

}  // namespace tovask
