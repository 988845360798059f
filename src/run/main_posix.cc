#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cerrno>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "run/tovask_main.h"
#include "system/interrupt_cleanup.h"
#include "system/posix_files.h"
#include "system/posix_shell.h"
#include "system/run_error.h"
#include "system/terminal_console.h"

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Set once the console is made; read only by the handlers.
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

// The POSIX host: the terminal's console, the file system on the host's paths, the shell.
class PosixHost : public tovask::HostPlatform {
 public:
  PosixHost() : HostPlatform(std::cout, std::cerr, std::cin) {}

  tovask::FileSystem& files(const tovask::BoardFile* board, tovask::FilesFor use) override {
    if (board) {
      files_.emplace(board->directory.string(), board->drives);
    } else if (use == tovask::FilesFor::sysop_command) {
      std::error_code no_directory;  // then "." as for a run
      files_.emplace(std::filesystem::current_path(no_directory).string());
    } else {
      files_.emplace();
    }
    return *files_;
  }
  tovask::CommandInterpreter& shell() override { return shell_.emplace(*files_); }
  tovask::Console& console() override {
    console_ = tovask::make_terminal_console();
    terminal_is_tty = console_->redraws_in_place() ? 1 : 0;
    return *console_;
  }
  void catch_stops() override { install_signal_handlers(); }

 private:
  // Made in this order, and gone in the other.
  std::unique_ptr<tovask::TerminalConsole> console_;
  std::optional<tovask::PosixFileSystem> files_;
  std::optional<tovask::PosixCommandInterpreter> shell_;
};

}  // namespace

int main(int argc, char** argv) {
  if (!open_standard_descriptors()) return tovask::kDeviceIoError;
  // A file-size limit makes a write fail with "Disk full" and its error line, and a closed
  // console pipe only a console write that fails; neither may kill the run with the
  // temporaries left behind. The exit status of a batch command needs SIGCHLD as it is meant.
  ::signal(SIGXFSZ, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGCHLD, SIG_DFL);
#if defined(__GLIBC__)
  // Blocks of a megabyte and more go back to the system when freed. Left to itself, the allocator
  // raises that bound with each large block freed, and then keeps every freed buffer of the
  // site's threads (tens of megabytes on a large board) until the run ends.
  ::mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
#endif
  PosixHost host;
  return tovask::tovask_main(std::vector<std::string>(argv + 1, argv + argc), host);
}
