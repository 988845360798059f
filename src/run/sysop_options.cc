#include "run/sysop_options.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string_view>
#include <system_error>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "run/run_settings.h"
#include "system/run_error.h"

namespace tovask {

namespace {

constexpr std::string_view kUsage =
    "Usage: tovask [/switch]...          one run over the board in this directory\n"
    "       tovask --check [/switch]...  what that run would meet, writing nothing\n"
    "       tovask --help | --version\n"
    "\n"
    "A switch is a / and a letter, either case; an argument runs up to the next /.\n"
    "  /sN      list the areas whose security level is at most N (default 5)\n"
    "  /f       printer format (pages, form feeds); update the destination FILES.BBS\n"
    "  /pPATH   destination path in front of the output names, ending in a backslash\n"
    "  /nNAME   name of the listing (default FILELIST.LST)\n"
    "  /tTITLE  title of the listing's headers (default BBS Files Listing)\n"
    "  /aBATCH  after the listing, run the archiving batch file BATCH; it must leave\n"
    "           the archive (FILELIST.ARC) in the destination\n"
    "  /e       the archive is .EXE instead of .ARC\n"
    "  /k       with /a: keep only the archive (the listing is deleted)\n"
    "  /q       do not sort the destination FILES.BBS\n"
    "  /c       refresh the statistics block of FILEMSG.BBS and FILEMSG.CLR\n"
    "  /b       refresh FILEMSG.BBS only (wins over /c)\n"
    "  /dN      closing pause of N seconds (default 4; a negative N does not wait)\n"
    "\n"
    "The DOS drive X: is the directory in the environment variable TOVASK_DRIVE_X.\n"
    "\n"
    "Example:\n"
    "  export TOVASK_DRIVE_C=/srv/bbs\n"
    "  tovask --check /f '/pC:\\BBS\\DOWNLOAD\\' /aarchive.sh /c\n"
    "  tovask /f '/pC:\\BBS\\DOWNLOAD\\' /aarchive.sh /c /d-1\n"
    "\n"
    "See tovask(1).\n";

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
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return false;
#ifdef _WIN32
  return true;
#else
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
    const std::size_t end = std::min(directories.find(kPathSeparator, start), directories.size());
    std::string directory(directories.substr(start, end - start));
    if (directory.empty()) directory = ".";
    const std::filesystem::path base = std::filesystem::path(directory) / std::string(word);
    if (names_program(base)) return true;
#ifdef _WIN32
    for (std::size_t e = 0; e < extensions.size();) {
      const std::size_t stop = std::min(extensions.find(';', e), extensions.size());
      std::filesystem::path candidate = base;
      candidate += std::string(extensions.substr(e, stop - e));
      if (stop > e && names_program(candidate)) return true;
      e = stop + 1;
    }
#endif
    if (end >= directories.size()) return false;
    start = end + 1;
  }
}

}  // namespace

CommandLookup host_command_lookup() {
  return [](std::string_view word) {
#ifdef _WIN32
    std::string name(word);  // cmd.exe does not tell case apart
    for (char& c : name) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
#else
    const std::string_view name = word;
#endif
    if (std::find(kBuiltIns.begin(), kBuiltIns.end(), name) != kBuiltIns.end()) return true;
    return on_search_path(word);
  };
}

std::optional<int> run_sysop_option(const std::vector<std::string>& words, FileSystem& files,
                                    std::ostream& out, const CommandLookup& command_found) {
  if (words.size() == 1 && words[0] == "--help") {
    out << kUsage;
    out.flush();
    return 0;
  }
  if (words.size() == 1 && words[0] == "--version") {
    out << "tovask " TOVASK_VERSION "\n";
    out.flush();
    return 0;
  }
  if (words.empty() || words[0] != "--check") return std::nullopt;

  const std::vector<std::string> switches(words.begin() + 1, words.end());
  int status = 0;
  try {
    const BoardCheck check =
        check_board(command_tail_from_arguments(switches), files, command_found);
    for (const CheckFinding& finding : check.findings) out << finding.line << '\n';
    out << check.summary << '\n';
    status = check.exit_status;
  } catch (const std::bad_alloc&) {
    out << RunError(kOutOfMemory, error_text(kOutOfMemory)).report_line() << '\n';
    status = kOutOfMemory;
  } catch (const std::exception& fault) {
    out << RunError(kInternalError, error_text(kInternalError) + ": " + fault.what()).report_line()
        << '\n';
    status = kInternalError;
  }
  out.flush();
  return status;
}

}  // namespace tovask
