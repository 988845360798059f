// The Windows command interpreter is in windows_shell.cc.

#include "system/posix_shell.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "system/command_search.h"
#include "system/interrupt_cleanup.h"
#include "system/run_error.h"

extern char** environ;

namespace tovask {

namespace {

constexpr const char* kShell = "/bin/sh";

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// One word for /bin/sh, whatever it holds.
std::string single_quoted(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace

PosixCommandInterpreter::PosixCommandInterpreter(FileSystem& files) : files_(files) {}

std::string PosixCommandInterpreter::shell_command(std::string_view command) {
  const std::size_t start = command.find_first_not_of(" \t");
  if (start == std::string_view::npos) return std::string(command);
  std::size_t end = start;
  while (end < command.size() && !is_blank(command[end])) ++end;
  const std::string_view word = command.substr(start, end - start);

  std::string host;
  try {
    if (!files_.exists(word)) return std::string(command);
    host = files_.host_path(word);
  } catch (const RunError&) {
    // Not a name of ours (a shell word, a redirection): the shell makes of it what it will.
    return std::string(command);
  }
  // "./" keeps the shell from looking the name up in PATH.
  if (host.front() != '/') host = "./" + host;
  std::string program = single_quoted(host);
  // A batch file copied without its execute bit still runs, as it would on DOS.
  if (::access(host.c_str(), X_OK) != 0) program = std::string(kShell) + " " + program;

  return std::string(command.substr(0, start)) + program + std::string(command.substr(end));
}

bool PosixCommandInterpreter::finds_command(std::string_view command) {
  const std::string_view word = first_command_word(command);
  if (word.empty()) return false;
  try {
    if (files_.exists(word)) return true;
  } catch (const RunError&) {
    // Not a name of ours: only the interpreter's own search can find it.
  }
  return interpreter_finds(word);
}

int PosixCommandInterpreter::run(std::string_view command) {
  const std::string line = shell_command(command);
  // Without a command the interpreter starts for the operator and the run waits until they
  // leave it.
  const bool interactive = line.find_first_not_of(" \t") == std::string::npos;
  char* const argv_command[] = {const_cast<char*>("sh"), const_cast<char*>("-c"),
                                const_cast<char*>(line.c_str()), nullptr};
  char* const argv_interactive[] = {const_cast<char*>("sh"), nullptr};

  // The signals that stop the run wait until the batch's group is registered, so the handler
  // never misses one that is running; the batch itself starts with them as they were.
  sigset_t stopping;
  sigemptyset(&stopping);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&stopping, signal_number);
  sigset_t previous;
  ::sigprocmask(SIG_BLOCK, &stopping, &previous);
  // The operator's Ctrl-C or Ctrl-\ at their interpreter, which shares our terminal group,
  // is meant for what they typed there, not for the run (as system() has it).
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction saved_interrupt {};
  struct sigaction saved_quit {};
  if (interactive) {
    ::sigaction(SIGINT, &ignore, &saved_interrupt);
    ::sigaction(SIGQUIT, &ignore, &saved_quit);
  }

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  posix_spawnattr_setsigmask(&attributes, &previous);
  // The run ignores these for its own writes; the batch's programs expect them as usual.
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int signal_number : {SIGPIPE, SIGXFSZ, SIGINT, SIGQUIT}) {
    sigaddset(&defaults, signal_number);
  }
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // A batch in a group of its own can be stopped whole, with what it started, when the run
  // is. The operator's interpreter stays in ours, the terminal's foreground group, so that
  // it can read what they type.
  if (!interactive) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  posix_spawnattr_setflags(&attributes, flags);

  pid_t child = 0;
  const int error = ::posix_spawn(&child, kShell, nullptr, &attributes,
                                  interactive ? argv_interactive : argv_command, environ);
  posix_spawnattr_destroy(&attributes);
  if (error == 0 && !interactive) register_batch_group(child);
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
  const auto restore_signals = [&] {
    if (!interactive) return;
    ::sigaction(SIGINT, &saved_interrupt, nullptr);
    ::sigaction(SIGQUIT, &saved_quit, nullptr);
  };
  if (error != 0) {
    restore_signals();
    throw RunError(kDeviceUnavailable,
                   std::string("Cannot start the command interpreter ") + kShell);
  }

  int status = 0;
  pid_t waited = 0;
  while ((waited = ::waitpid(child, &status, 0)) < 0 && errno == EINTR) {
  }
  clear_batch_group();
  restore_signals();
  // Lost only where SIGCHLD is ignored (main puts it back to the default).
  if (waited < 0) {
    throw RunError(kDeviceIoError, error_text(kDeviceIoError) +
                                       " (the exit status of the command interpreter is lost)");
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

}  // namespace tovask
