#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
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
#include "system/posix_files.h"
#include "system/posix_shell.h"
#include "system/run_error.h"
#include "system/system_clock.h"
#include "system/terminal_console.h"

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Set once before the handlers are installed; read only by them.
volatile sig_atomic_t terminal_is_tty = 0;

// What the stop line calls each signal.
const char* signal_cause(int signal_number) {
  switch (signal_number) {
    case SIGINT:
      return "Ctrl-C";
    case SIGQUIT:
      return "Ctrl-\\";
    case SIGHUP:
      return "a hang-up";
    default:
      return "SIGTERM";
  }
}

// An interrupted run leaves complete files as they are (rewrites are atomic) and no
// temporaries, stops the batch command it was waiting for, puts the terminal back, says in one
// line which files are new and which as they were, and exits with the conventional 128 +
// signal number.
extern "C" void stop_on_signal(int signal_number) {
  tovask::clean_up_after_signal(signal_number);
  if (terminal_is_tty) {
    const auto restore = tovask::TerminalConsole::kRestoreSequence;
    ssize_t ignored = ::write(STDOUT_FILENO, restore.data(), restore.size());
    (void)ignored;
  }
  tovask::report_stop_from_handler(signal_cause(signal_number), terminal_is_tty != 0);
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

  std::optional<tovask::ToolOptions> options = tovask::tool_options_from_command_line(
      std::vector<std::string>(argv + 1, argv + argc), std::cerr);
  if (!options) return tovask::kIllegalFunctionCall;
  std::optional<int> stop;
  // A board file names the run's directory and its drives: the environment's do not count.
  std::optional<tovask::BoardFile> board;
  if (options->board_path) {
    board = tovask::board_file_for(*options, *options->board_path, std::cerr, stop);
    if (!board || !tovask::enter_run_directory(*board, std::cerr, stop)) return *stop;
  }
  const std::optional<long long> fixed_epoch = tovask::fixed_epoch_for(*options, std::cout, stop);
  if (stop) return *stop;
  const auto board_files = [&] {
    return tovask::PosixFileSystem(board->directory.string(), board->drives);
  };
  // --help, --version and --check write only their text: no screen, no files.
  std::error_code no_directory;  // then "." as for a run
  tovask::PosixFileSystem check_files =
      board ? board_files()
            : tovask::PosixFileSystem(std::filesystem::current_path(no_directory).string());
  tovask::PosixCommandInterpreter check_shell(check_files);
  // --write-areas writes through temporaries too: a stop signal must find them registered.
  install_signal_handlers();
  if (const auto status = tovask::run_sysop_option(*options, check_files, check_shell, std::cout)) {
    return *status;
  }
  auto console = tovask::make_terminal_console();
  terminal_is_tty = console->redraws_in_place() ? 1 : 0;
  tovask::SystemClock clock(fixed_epoch);
  tovask::PosixFileSystem files = board ? board_files() : tovask::PosixFileSystem();
  tovask::PosixCommandInterpreter shell(files);
  tovask::Platform platform{*console, clock, files, shell};
  return tovask::run_main(*options, platform);
}
