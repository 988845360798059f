#include "system/windows_api.h"
// After windows.h, which it needs.
#include <shellapi.h>

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "run/tovask_main.h"
#include "system/interrupt_cleanup.h"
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

// The Windows host: the console window, the file system on the host's paths, cmd.exe.
class WindowsHost : public tovask::HostPlatform {
 public:
  WindowsHost() : HostPlatform(std::cout, std::cerr, std::cin) {}

  // The command line's words are code page 437 bytes.
  std::filesystem::path board_file_path(const std::string& word) override {
    return std::filesystem::path(tovask::wide_from_cp437(word));
  }
  // The host paths of the board file in code page 437, as the command line's are.
  void take_board_file(tovask::BoardFile& board, tovask::ToolOptions& options) override {
    for (auto& [letter, directory] : board.drives.directories)
      directory = cp437_from_utf8(directory);
    for (auto& [role, path] : options.outputs) path = cp437_from_utf8(path);
    board.options = options;
  }

  tovask::FileSystem& files(const tovask::BoardFile* board, tovask::FilesFor) override {
    return board ? files_.emplace(board->drives) : files_.emplace();
  }
  tovask::CommandInterpreter& shell() override { return shell_.emplace(); }
  tovask::Console& console() override {
    console_.emplace();
    console_to_restore = &*console_;
    return *console_;
  }
  void catch_stops() override { ::SetConsoleCtrlHandler(stop_on_console_event, TRUE); }

 private:
  // Made in this order, and gone in the other.
  std::optional<tovask::WindowsConsole> console_;
  std::optional<tovask::WindowsFileSystem> files_;
  std::optional<tovask::WindowsCommandInterpreter> shell_;
};

}  // namespace

int main() {
  WindowsHost host;
  return tovask::tovask_main(command_line_words(), host);
}
