#include "system/windows_api.h"
// After windows.h, which it needs.
#include <shellapi.h>

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "run/board_file.h"
#include "run/command_line.h"
#include "run/run.h"
#include "run/run_settings.h"
#include "run/sysop_options.h"
#include "system/interrupt_cleanup.h"
#include "system/run_error.h"
#include "system/system_clock.h"
#include "system/windows_console.h"
#include "system/windows_files.h"
#include "system/windows_shell.h"

namespace {

// Set once before the handler is installed; read only by it.
const tovask::WindowsConsole* console_to_restore = nullptr;

// Ctrl-C or Ctrl-Break, or the console going away, stops the run as a signal does on POSIX:
// complete files stay as they are (rewrites are atomic), the temporaries go, the console is
// put back, one line says which files are new and which as they were, and the status is 128 +
// the signal number: 130 for an interrupt, 129 for a hang-up.
BOOL WINAPI stop_on_console_event(DWORD event) {
  const bool interrupt = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
  const int signal_number = interrupt ? 2 : 1;
  tovask::clean_up_after_signal(signal_number);
  if (console_to_restore != nullptr) console_to_restore->restore_for_exit();
  const char* cause = event == CTRL_C_EVENT       ? "Ctrl-C"
                      : event == CTRL_BREAK_EVENT ? "Ctrl-Break"
                                                  : "the console closing";
  // The console is out of its VT mode by now: the line goes on a line end alone.
  tovask::report_stop_from_handler(cause, false);
  ::ExitProcess(128 + signal_number);
}

// The words of the command line as code page 437 bytes (the CRT's argv would be in the ANSI
// code page).
std::vector<std::string> command_line_words() {
  std::vector<std::string> words;
  int count = 0;
  LPWSTR* arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (arguments == nullptr) return words;
  for (int i = 1; i < count; ++i) words.push_back(tovask::cp437_from_wide(arguments[i]));
  ::LocalFree(arguments);
  return words;
}

// A board file's text (UTF-8) as the code page 437 bytes that names are here.
std::string cp437_from_utf8(const std::string& utf8) {
  return tovask::cp437_from_wide(
      std::filesystem::path(std::u8string(utf8.begin(), utf8.end())).wstring());
}

// The board file of --board, its host paths in code page 437 as the command line's are.
std::optional<tovask::BoardFile> windows_board_file(tovask::ToolOptions& options,
                                                    std::optional<int>& stop) {
  std::optional<tovask::BoardFile> board = tovask::board_file_for(
      options, std::filesystem::path(tovask::wide_from_cp437(*options.board_path)), std::cerr,
      stop);
  if (!board) return board;
  for (auto& [letter, directory] : board->drives.directories)
    directory = cp437_from_utf8(directory);
  for (auto& [role, path] : options.outputs) path = cp437_from_utf8(path);
  board->options = options;
  return board;
}

}  // namespace

int main() {
  std::optional<tovask::ToolOptions> options =
      tovask::tool_options_from_command_line(command_line_words(), std::cerr);
  if (!options) return tovask::kIllegalFunctionCall;
  std::optional<int> stop;
  // A board file names the run's directory and its drives: the system's drive letters do not
  // count then.
  std::optional<tovask::BoardFile> board;
  if (options->board_path) {
    board = windows_board_file(*options, stop);
    if (!board || !tovask::enter_run_directory(*board, std::cerr, stop)) return *stop;
  }
  const std::optional<long long> fixed_epoch = tovask::fixed_epoch_for(*options, std::cout, stop);
  if (stop) return *stop;
  const auto make_files = [&] {
    return board ? tovask::WindowsFileSystem(board->drives) : tovask::WindowsFileSystem();
  };
  tovask::WindowsFileSystem check_files = make_files();
  tovask::WindowsCommandInterpreter check_shell;
  // --write-areas writes through temporaries too: a stop must find them registered.
  ::SetConsoleCtrlHandler(stop_on_console_event, TRUE);
  if (const auto status = tovask::run_sysop_option(*options, check_files, check_shell, std::cout)) {
    return *status;
  }
  tovask::WindowsConsole console;
  console_to_restore = &console;
  tovask::SystemClock clock(fixed_epoch);
  tovask::WindowsFileSystem files = make_files();
  tovask::WindowsCommandInterpreter shell;
  tovask::Platform platform{console, clock, files, shell};
  return tovask::run_main(*options, platform);
}
