/*
 * Decides whether a command word names something the interpreter could run. The built-in list is
 * tried first, then each PATH directory in order, until a candidate file passes the test for a
 * program. The platform sets the separator, the built-in list, the treatment of case and what
 * counts as a program. PATH is read anew on each search, so a change to the environment takes
 * effect at the next call.
 */
#include "system/command_search.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace tovask {

namespace {

#ifdef _WIN32
constexpr char kPathSeparator = ';';
// The commands cmd.exe carries itself.
constexpr std::array<std::string_view, 24> kBuiltIns = {
    "assoc", "call",  "cd",  "chdir",  "cls",   "copy",  "del",   "dir",
    "echo",  "erase", "for", "if",     "md",    "mkdir", "move",  "popd",
    "pushd", "rd",    "ren", "rename", "rmdir", "set",   "start", "type"};
#else
constexpr char kPathSeparator = ':';
// The commands /bin/sh carries itself.
constexpr std::array<std::string_view, 24> kBuiltIns = {
    ".",    ":",      "[",     "cd",      "command", "echo", "eval",  "exec",
    "exit", "export", "false", "getopts", "printf",  "pwd",  "read",  "return",
    "set",  "shift",  "test",  "times",   "trap",    "true", "umask", "wait"};
#endif

bool names_program(const std::filesystem::path& path) {
  // With an error code, a missing or unreadable path counts as no program instead of throwing.
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return false;
#ifdef _WIN32
  return true;
#else
  // The regular-file test has to come first, since a directory can pass X_OK as well.
  return ::access(path.c_str(), X_OK) == 0;
#endif
}

bool on_search_path(std::string_view word) {
  // A word with a directory in it is not looked up on the path.
  if (word.find_first_of("/\\:") != std::string_view::npos) return false;
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
#ifdef _WIN32
  const char* extension_list = std::getenv("PATHEXT");
  const std::string_view extensions = extension_list ? extension_list : ".COM;.EXE;.BAT;.CMD";
#endif
  const std::string_view directories = path;
  std::size_t start = 0;
  for (;;) {
    // The last directory has no separator after it; min turns npos into the end of the text.
    const std::size_t end = std::min(directories.find(kPathSeparator, start), directories.size());
    std::string directory(directories.substr(start, end - start));
    // An empty entry stands for the current directory, also at the end: in "/bin:" the second
    // round starts at 5, the size, and searches ".".
    if (directory.empty()) directory = ".";
    const std::filesystem::path base = std::filesystem::path(directory) / std::string(word);
    if (names_program(base)) return true;
#ifdef _WIN32
    for (std::size_t e = 0; e < extensions.size();) {
      const std::size_t stop = std::min(extensions.find(';', e), extensions.size());
      std::filesystem::path candidate = base;
      candidate += std::string(extensions.substr(e, stop - e));
      // An empty extension is passed over, as it would only test the bare name again.
      if (stop > e && names_program(candidate)) return true;
      e = stop + 1;
    }
#endif
    if (end >= directories.size()) return false;
    start = end + 1;
  }
}

}  // namespace

bool interpreter_finds(std::string_view word) {
#ifdef _WIN32
  std::string name(word);  // cmd.exe does not tell case apart
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
#else
  const std::string_view name = word;
#endif
  // The list is lower case, hence the lowered copy on Windows. Built-ins are found even when PATH
  // is not set.
  if (std::find(kBuiltIns.begin(), kBuiltIns.end(), name) != kBuiltIns.end()) return true;
  return on_search_path(word);
}

// The result is a view into `command` and lives no longer than its text. "  dir /w" gives "dir".
std::string_view first_command_word(std::string_view command) {
  const std::size_t start = command.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  const std::size_t end = command.find_first_of(" \t", start);
  return command.substr(start,
                        end == std::string_view::npos ? std::string_view::npos : end - start);
}

}  // namespace tovask
