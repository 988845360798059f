#include "run/tovask_main.h"

#include <exception>
#include <functional>
#include <iostream>
#include <new>

#include "run/command_line.h"
#include "run/run.h"
#include "run/sysop_options.h"
#include "system/run_error.h"

namespace tovask {

namespace {

// Where the error that stops the program is reported: each step of the program has its place.
enum class ReportedOn {
  usage,            // standard error: "tovask: " and the reason
  board_file,       // standard error: a fault of its text at its place, others as usage errors
  standard_output,  // standard output: the report line (the run before it has a console)
  sysop_command,    // the command's text: the report line, shown as the command's lines are
  console,          // the run's console: the report line
};

// Where the program is, for the one place that reports its stop.
struct Stop {
  ReportedOn on = ReportedOn::usage;
  std::ostream* out = nullptr;
  std::ostream* errors = nullptr;
  ToolOptions::Command command = ToolOptions::Command::run;  // the sysop command's
  Console* console = nullptr;                                // the run's
};

// The line of the error that stopped the program, where `stop` says; returns the exit status.
int report(const Stop& stop, const RunError& error) {
  switch (stop.on) {
    case ReportedOn::usage:
      *stop.errors << "tovask: " << terminal_text(error.reason()) << '\n';
      break;
    case ReportedOn::board_file:
      // A fault of the board file's text (error 5) starts with its place, FILE:LINE:COLUMN.
      *stop.errors << (error.number() == kIllegalFunctionCall ? "" : "tovask: ")
                   << terminal_text(error.reason()) << '\n';
      break;
    case ReportedOn::standard_output:
      *stop.out << terminal_text(error.report_line()) << std::endl;
      break;
    case ReportedOn::sysop_command:
      *stop.out << terminal_text(error.report_line() + '\n', sysop_layout(stop.command));
      return sysop_output_status(*stop.out, error.number());
    case ReportedOn::console:
      // Files being written are dropped by now; those already in place stay as they are.
      try {
        write_line(*stop.console, error.report_line());
        stop.console->flush();
      } catch (const RunError&) {
        // The console itself failed; the exit status still tells.
      }
      break;
  }
  return error.number();
}

// The one catch of the program: the status `steps` return, or that of the error that stops
// them, reported where `stop` says when they stop (they move it on as they go).
int reported(const Stop& stop, const std::function<int()>& steps) {
  try {
    return steps();
  } catch (const RunError& error) {
    return report(stop, error);
  } catch (const std::bad_alloc&) {
    return report(stop, RunError(kOutOfMemory, error_text(kOutOfMemory)));
  } catch (const std::exception& fault) {
    return report(stop, RunError(kInternalError, error_text(kInternalError) + ": " + fault.what()));
  }
}

}  // namespace

int tovask_main(const std::vector<std::string>& words, HostPlatform& host) {
  Stop stop{ReportedOn::usage, &host.out, &host.errors};
  return reported(stop, [&] {
    ToolOptions options = tool_options_from_command_line(words);
    // A board file names the run's directory and its drives: the environment's do not count.
    std::optional<BoardFile> board;
    if (options.board_path) {
      stop.on = ReportedOn::board_file;
      board = board_file_for(options, host.board_file_path(*options.board_path));
      host.take_board_file(*board, options);
      enter_run_directory(*board);
    }
    stop.on = ReportedOn::standard_output;
    const std::optional<long long> fixed_epoch = fixed_epoch_for(options);
    const BoardFile* const board_file = board ? &*board : nullptr;
    if (options.command != ToolOptions::Command::run) {
      // --help, --version and --check write only their text: no screen, no files.
      stop.on = ReportedOn::sysop_command;
      stop.command = options.command;
      FileSystem& files = host.files(board_file, FilesFor::sysop_command);
      CommandInterpreter& shell = host.shell();
      // --write-areas writes through temporaries too: a stop must find them registered.
      host.catch_stops();
      return run_sysop_command(options, files, shell, host.out, host.in);
    }
    host.catch_stops();
    stop.console = &host.console();
    stop.on = ReportedOn::console;
    Platform platform{*stop.console, host.clock(fixed_epoch), host.files(board_file, FilesFor::run),
                      host.shell()};
    return run_board(options, platform);
  });
}

int run_main(const ToolOptions& options, Platform& platform) {
  const Stop stop{ReportedOn::console, nullptr, nullptr, options.command, &platform.console};
  return reported(stop, [&] { return run_board(options, platform); });
}

int run_main(std::string_view command_tail, Platform& platform) {
  ToolOptions options;
  options.command_tail = std::string(command_tail);
  return run_main(options, platform);
}

int sysop_main(const ToolOptions& options, FileSystem& files, CommandInterpreter& shell,
               std::ostream& out, std::istream& in) {
  const Stop stop{ReportedOn::sysop_command, &out, nullptr, options.command};
  return reported(stop, [&] { return run_sysop_command(options, files, shell, out, in); });
}

int sysop_main(const ToolOptions& options, FileSystem& files, CommandInterpreter& shell,
               std::ostream& out) {
  return sysop_main(options, files, shell, out, std::cin);
}

}  // namespace tovask
