#include <string>
#include <vector>

#include "run/run.h"
#include "run/run_settings.h"
#include "system/posix_files.h"
#include "system/posix_shell.h"
#include "system/system_clock.h"
#include "system/terminal_console.h"

int main(int argc, char** argv) {
  std::vector<std::string> words(argv + 1, argv + argc);
  auto console = tovask::make_terminal_console();
  tovask::SystemClock clock(tovask::source_date_epoch_from_environment());
  tovask::PosixFileSystem files;
  tovask::PosixCommandInterpreter shell(files);
  tovask::Platform platform{*console, clock, files, shell};
  return tovask::run_main(tovask::command_tail_from_arguments(words), platform);
}
