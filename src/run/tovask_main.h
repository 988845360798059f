#pragma once

#include <filesystem>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "run/board_file.h"
#include "run/tool_options.h"
#include "system/platform.h"
#include "system/system_clock.h"

namespace tovask {

// What the program's file system is for: a sysop command reads the board and names its files
// by absolute paths; a run works in the current directory.
enum class FilesFor { sysop_command, run };

// The host the program runs on, as the entry point sees it: the standard streams, the host's
// form of the paths a board file gives, and the platform objects, each made when the entry
// point first asks for it and kept until the host is gone. Each main makes one.
class HostPlatform {
 public:
  HostPlatform(std::ostream& standard_output, std::ostream& standard_error,
               std::istream& standard_input)
      : out(standard_output), errors(standard_error), in(standard_input) {}
  virtual ~HostPlatform() = default;
  HostPlatform(const HostPlatform&) = delete;
  HostPlatform& operator=(const HostPlatform&) = delete;

  // The board file --board names, as the host opens it.
  virtual std::filesystem::path board_file_path(const std::string& word) { return word; }
  // The board file just read (its text is UTF-8), with the options it gave: its host paths
  // become the bytes the command line's paths are in. As they are by default.
  virtual void take_board_file(BoardFile& /*board*/, ToolOptions& /*options*/) {}

  // The board's files: with a board file (not null) its drives and the run's directory, which
  // is the current one by then; without one the environment's drives.
  virtual FileSystem& files(const BoardFile* board, FilesFor use) = 0;
  // The command interpreter, over the files made.
  virtual CommandInterpreter& shell() = 0;
  virtual Console& console() = 0;
  // The system's clock, its instant fixed by SOURCE_DATE_EPOCH where that gives one.
  virtual Clock& clock(std::optional<long long> fixed_epoch) {
    return system_clock_.emplace(fixed_epoch);
  }
  // From now on a stop (a signal, the console's Ctrl-C) removes the temporaries, says which
  // files are new and ends the program.
  virtual void catch_stops() = 0;

  std::ostream& out;     // the sysop commands' text, a fixed epoch's error
  std::ostream& errors;  // usage errors, board file errors
  std::istream& in;      // --write-areas -

 private:
  std::optional<SystemClock> system_clock_;
};

// The program: the options of the command line's words (those after the program's name), the
// board file, the run's directory and the fixed epoch, then a sysop command or the run.
// Returns the exit status. The one place the error that stops any of them is reported: a
// usage error on standard error as "tovask: ...", a fault of the board file's text as
// "FILE:LINE:COLUMN: ..." (its other errors as usage errors are), a fixed epoch's on standard
// output, a sysop command's as its last line, the run's as the console's "*** ERROR n: ..."
// line. Running out of memory is error 7, any other failure error 51.
int tovask_main(const std::vector<std::string>& words, HostPlatform& host);

// The run on platform objects already made, its stop reported as tovask_main reports it.
int run_main(const ToolOptions& options, Platform& platform);
// The same for a DOS command tail alone.
int run_main(std::string_view command_tail, Platform& platform);

// A sysop command (not a run) on platform objects already made, its text and its stop on
// `out` as tovask_main gives them.
int sysop_main(const ToolOptions& options, FileSystem& files, CommandInterpreter& shell,
               std::ostream& out, std::istream& in);
// The same with the process's standard input.
int sysop_main(const ToolOptions& options, FileSystem& files, CommandInterpreter& shell,
               std::ostream& out);

}  // namespace tovask
