#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "run/tool_options.h"
#include "system/run_error.h"

namespace {

// The tool's own options; a usage error is one line on standard error, and nothing else runs.
std::optional<tovask::ToolOptions> tool_options(const std::vector<std::string>& words) {
  try {
    return tovask::read_tool_options(words);
  } catch (const tovask::RunError& error) {
    std::cerr << "tovask: " << error.reason() << '\n';
    return std::nullopt;
  }
}

}  // namespace

#ifdef _WIN32

#include "system/windows_api.h"
// After windows.h, which it needs.
#include <shellapi.h>

#include <iostream>
#include <optional>
#include <string>
#include <vector>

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
// put back, and the status is 128 + the signal number: 130 for an interrupt, 129 for a
// hang-up.
BOOL WINAPI stop_on_console_event(DWORD event) {
  const bool interrupt = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
  const int signal_number = interrupt ? 2 : 1;
  tovask::clean_up_after_signal(signal_number);
  if (console_to_restore != nullptr) console_to_restore->restore_for_exit();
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

}  // namespace

int main() {
  const std::optional<tovask::ToolOptions> options = tool_options(command_line_words());
  if (!options) return tovask::kIllegalFunctionCall;
  tovask::WindowsFileSystem check_files;
  tovask::WindowsCommandInterpreter check_shell;
  if (const auto status = tovask::run_sysop_option(*options, check_files, check_shell, std::cout)) {
    return *status;
  }
  std::optional<long long> fixed_epoch;
  try {
    fixed_epoch = tovask::source_date_epoch_from_environment();
  } catch (const tovask::RunError& error) {
    std::cout << error.report_line() << std::endl;
    return error.number();
  }
  tovask::WindowsConsole console;
  console_to_restore = &console;
  ::SetConsoleCtrlHandler(stop_on_console_event, TRUE);
  tovask::SystemClock clock(fixed_epoch);
  tovask::WindowsFileSystem files;
  tovask::WindowsCommandInterpreter shell;
  tovask::Platform platform{console, clock, files, shell};
  return tovask::run_main(options->command_tail, platform);
}

#else
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "run/run.h"
#include "run/run_settings.h"
#include "run/sysop_options.h"
#include "system/interrupt_cleanup.h"
#include "system/posix_files.h"
#include "system/posix_shell.h"
#include "system/run_error.h"
#include "system/system_clock.h"
#include "system/terminal_console.h"

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Set once before the handlers are installed; read only by them.
volatile sig_atomic_t terminal_is_tty = 0;

// An interrupted run leaves complete files as they are (rewrites are atomic) and no
// temporaries, stops the batch command it was waiting for, puts the terminal back and exits
// with the conventional 128 + signal number.
extern "C" void stop_on_signal(int signal_number) {
  tovask::clean_up_after_signal(signal_number);
  if (terminal_is_tty) {
    const auto restore = tovask::TerminalConsole::kRestoreSequence;
    ssize_t ignored = ::write(STDOUT_FILENO, restore.data(), restore.size());
    (void)ignored;
  }
  _exit(128 + signal_number);
}

void install_signal_handlers() {
  struct sigaction action {};
  action.sa_handler = stop_on_signal;
  // One clean-up at a time: a second signal meanwhile finds the process gone.
  sigemptyset(&action.sa_mask);
  for (int signal_number : kStopSignals) sigaddset(&action.sa_mask, signal_number);
  for (int signal_number : kStopSignals) sigaction(signal_number, &action, nullptr);
}

// A descriptor 0, 1 or 2 that the caller closed would be the first one a file opens, and the
// console would then write into the listing: each gets /dev/null instead. False when even
// that cannot be opened.
bool open_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd < 0) return false;
    // The lower ones are open by now, so this is `fd` itself.
    if (null_fd != fd) {
      const bool moved = ::dup2(null_fd, fd) == fd;
      ::close(null_fd);
      if (!moved) return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (!open_standard_descriptors()) return tovask::kDeviceIoError;
  // A file-size limit makes a write fail with "Disk full" and its error line, and a closed
  // console pipe only a console write that fails; neither may kill the run with the
  // temporaries left behind. The exit status of a batch command needs SIGCHLD as it is meant.
  ::signal(SIGXFSZ, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGCHLD, SIG_DFL);

  const std::optional<tovask::ToolOptions> options =
      tool_options(std::vector<std::string>(argv + 1, argv + argc));
  if (!options) return tovask::kIllegalFunctionCall;
  // --help, --version and --check write only their text: no screen, no files.
  std::error_code no_directory;  // then "." as for a run
  tovask::PosixFileSystem check_files(std::filesystem::current_path(no_directory).string());
  tovask::PosixCommandInterpreter check_shell(check_files);
  if (const auto status = tovask::run_sysop_option(*options, check_files, check_shell, std::cout)) {
    return *status;
  }
  std::optional<long long> fixed_epoch;
  try {
    fixed_epoch = tovask::source_date_epoch_from_environment();
  } catch (const tovask::RunError& error) {
    std::cout << error.report_line() << std::endl;
    return error.number();
  }
  auto console = tovask::make_terminal_console();
  terminal_is_tty = console->redraws_in_place() ? 1 : 0;
  install_signal_handlers();
  tovask::SystemClock clock(fixed_epoch);
  tovask::PosixFileSystem files;
  tovask::PosixCommandInterpreter shell(files);
  tovask::Platform platform{*console, clock, files, shell};
  return tovask::run_main(options->command_tail, platform);
}

#endif  // _WIN32
