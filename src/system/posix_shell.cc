#ifndef _WIN32
// The Windows command interpreter is in windows_shell.cc.

#include "system/posix_shell.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "system/command_search.h"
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

  pid_t child = 0;
  const int error = ::posix_spawn(&child, kShell, nullptr, nullptr,
                                  interactive ? argv_interactive : argv_command, environ);
  if (error != 0) {
    throw RunError(kDeviceUnavailable,
                   std::string("Cannot start the command interpreter ") + kShell);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return 0;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 0;
}

}  // namespace tovask

#endif  // _WIN32
