#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "run/run.h"
#include "run/run_settings.h"
#include "system/posix_files.h"
#include "system/posix_shell.h"
#include "system/system_clock.h"
#include "system/terminal_console.h"

namespace {

// Set once before the handlers are installed; read only by them.
volatile sig_atomic_t terminal_is_tty = 0;

// An interrupted run leaves complete files as they are (rewrites are atomic), puts the
// terminal back and exits with the conventional 128 + signal number.
extern "C" void stop_on_signal(int signal_number) {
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
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    sigaction(signal_number, &action, nullptr);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  auto console = tovask::make_terminal_console();
  terminal_is_tty = console->redraws_in_place() ? 1 : 0;
  install_signal_handlers();
  tovask::SystemClock clock(tovask::source_date_epoch_from_environment());
  tovask::PosixFileSystem files;
  tovask::PosixCommandInterpreter shell(files);
  tovask::Platform platform{*console, clock, files, shell};
  return tovask::run_main(tovask::command_tail_from_arguments(words), platform);
}
