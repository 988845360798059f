#include "system/windows_api.h"
// After windows.h, which it needs.
#include <shellapi.h>

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "run/outputs.h"
#include "run/tovask_main.h"
#include "system/interrupt_cleanup.h"
#include "system/run_error.h"
#include "system/windows_console.h"
#include "system/windows_files.h"
#include "system/windows_shell.h"

namespace {

// Set once before the handler is installed; read only by it.
const tovask::WindowsConsole* console_to_restore = nullptr;
// The run's own thread, which the handler holds still: it alone puts files in place.
HANDLE run_thread = nullptr;

// Ctrl-C or Ctrl-Break, or the console going away, stops the run as a signal does on POSIX:
// complete files stay as they are (rewrites are atomic), the temporaries go, the console is
// put back, one line says which files are new and which as they were, and the status is 128 +
// the signal number: 130 for an interrupt, 129 for a hang-up.
//
// The handler runs on a thread of its own: it first suspends the run's thread, so that no file
// is put in place and nothing is reported beside it (ending the batch's job would otherwise
// let the run go on to report the batch's end), and it ends the process as _exit does on POSIX
// (TerminateProcess: no DLL or C runtime clean-up, which could wait on a lock the suspended
// thread holds).
BOOL WINAPI stop_on_console_event(DWORD event) {
  const bool interrupt = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
  const int signal_number = interrupt ? 2 : 1;
  if (run_thread != nullptr) ::SuspendThread(run_thread);
  tovask::clean_up_after_signal(signal_number);
  if (console_to_restore != nullptr) console_to_restore->restore_for_exit();
  const char* cause = event == CTRL_C_EVENT       ? "Ctrl-C"
                      : event == CTRL_BREAK_EVENT ? "Ctrl-Break"
                                                  : "the console closing";
  // The console is out of its VT mode by now: the line goes on a line end alone.
  tovask::report_stop_from_handler(cause, false);
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(128 + signal_number));
  return TRUE;
}

// Whether the leading option `name` ("--html") names a host file or folder: its value is a host
// path (the side outputs, the state, the board file, the area table to read).
bool names_host_path(std::string_view name) {
  return tovask::output_row_of_option(name) != nullptr || name == "--board" ||
         name == "--write-areas";
}

// Whether the option `name` without "=VALUE" takes the next word for its value.
bool takes_a_value(std::string_view name) {
  return names_host_path(name) || name == "--format" || name == "--new-days" ||
         name == "--site-url";
}

// The words of the command line: host paths (the values of the options that name files) as
// UTF-8, everything else (the other options and the DOS command tail) as code page 437 bytes
// (the CRT's argv would be in the ANSI code page). A word of the latter with a character code
// page 437 lacks is returned in `lacking`, as UTF-8 (a path of it would name another file, and
// a title could not be written).
std::vector<std::string> command_line_words(std::optional<std::string>& lacking) {
  std::vector<std::string> words;
  int count = 0;
  LPWSTR* arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (arguments == nullptr) return words;
  // The options lead, each "--NAME=VALUE", "--NAME VALUE" or "--NAME" alone (as
  // read_tool_options reads them); from the first other word on, the words are the tail.
  bool options = true;
  enum class Value { none, host_path, other } value = Value::none;  // the word is one
  for (int i = 1; i < count; ++i) {
    const std::wstring_view argument = arguments[i];
    std::string utf8 = tovask::utf8_from_wide(argument);
    const Value this_value = std::exchange(value, Value::none);
    if (this_value == Value::host_path) {
      words.push_back(std::move(utf8));
      continue;
    }
    if (this_value == Value::none && options) {
      if (utf8.starts_with("--")) {
        const std::size_t equals = utf8.find('=');
        const std::string_view name = std::string_view(utf8).substr(0, equals);
        if (equals != std::string::npos && names_host_path(name)) {
          words.push_back(std::move(utf8));
          continue;
        }
        if (equals == std::string::npos && takes_a_value(name)) {
          value = names_host_path(name) ? Value::host_path : Value::other;
        }
      } else {
        options = false;
      }
    }
    const std::optional<std::string> word = tovask::cp437_exactly(argument);
    if (!word && !lacking) lacking = utf8;
    words.push_back(word.value_or(std::string()));
  }
  ::LocalFree(arguments);
  return words;
}

// A drive's directory from the board file (UTF-8) as the code page 437 bytes that DOS paths
// are here: it stands in the place of "X:" in them. One with a character code page 437 lacks
// is error 64, naming it.
std::string cp437_from_utf8(const std::string& utf8, const std::string& what) {
  const std::optional<std::wstring> wide = tovask::wide_from_utf8(utf8);
  std::optional<std::string> cp437 = wide ? tovask::cp437_exactly(*wide) : std::nullopt;
  if (!cp437) {
    throw tovask::RunError(tovask::kBadFileName,
                           tovask::error_text(tovask::kBadFileName) + " (" + what +
                               " has a character code page 437 lacks): " + utf8);
  }
  return *std::move(cp437);
}

// Standard output and error as ConsoleTextBuffer writes them to a console, or the C runtime's
// streams where they are no console.
struct TextStreams {
  tovask::ConsoleTextBuffer output_buffer{STD_OUTPUT_HANDLE};
  tovask::ConsoleTextBuffer error_buffer{STD_ERROR_HANDLE};
  std::ostream console_output{&output_buffer};
  std::ostream console_errors{&error_buffer};
  std::ostream& out() { return output_buffer.console() ? console_output : std::cout; }
  std::ostream& errors() { return error_buffer.console() ? console_errors : std::cerr; }
};

// The Windows host: the console window, the file system on the host's paths, cmd.exe.
class WindowsHost : public tovask::HostPlatform {
 public:
  explicit WindowsHost(TextStreams& streams)
      : HostPlatform(streams.out(), streams.errors(), std::cin) {}

  // Host paths on the command line are UTF-8.
  std::filesystem::path board_file_path(const std::string& word) override {
    return std::filesystem::path(std::u8string(word.begin(), word.end()));
  }
  // The board file's host paths ([publish]) are UTF-8 as the command line's are; its drives'
  // directories become part of DOS paths, which are code page 437.
  void take_board_file(tovask::BoardFile& board, tovask::ToolOptions& options) override {
    for (auto& [letter, directory] : board.drives.directories)
      directory = cp437_from_utf8(directory, std::string("drive ") + letter + ":");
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
  void catch_stops() override {
    ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(),
                      &run_thread, THREAD_SUSPEND_RESUME, FALSE, 0);
    ::SetConsoleCtrlHandler(stop_on_console_event, TRUE);
  }

 private:
  // Made in this order, and gone in the other.
  std::optional<tovask::WindowsConsole> console_;
  std::optional<tovask::WindowsFileSystem> files_;
  std::optional<tovask::WindowsCommandInterpreter> shell_;
};

}  // namespace

int main() {
  TextStreams streams;
  std::optional<std::string> lacking;
  const std::vector<std::string> words = command_line_words(lacking);
  if (lacking) {
    streams.errors() << "tovask: " << *lacking << ": a character of it is not in code page 437\n";
    streams.errors().flush();
    return tovask::kIllegalFunctionCall;
  }
  WindowsHost host(streams);
  const int status = tovask::tovask_main(words, host);
  streams.out().flush();
  streams.errors().flush();
  return status;
}
