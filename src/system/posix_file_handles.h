#pragma once

// The open files of PosixFileSystem (posix_files.cc) and the errors they share with it: a file
// read, the lock file, and a replacement written under its temporary, synced and renamed.

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "system/files.h"
#include "system/run_error.h"
#include "system/scratch_file.h"

namespace tovask::posix {

[[noreturn]] void throw_errno(int err, const FileName& name);
[[noreturn]] void throw_errno(int err, std::string_view dos, const std::string& host);
[[noreturn]] void throw_directory(std::string_view dos, const std::string& host);
// Two or more names in one directory that match one name but for case.
RunError ambiguous(const std::vector<std::string>& matches, std::string_view dos,
                   const std::string& host);
// Where a file is meant, a directory or anything else (a FIFO, a device, a socket) is error 75.
void require_regular(const struct stat& status, std::string_view dos, const std::string& host);

// `name` in the host directory `directory` ("." is the current one).
std::string child(const std::string& directory, std::string_view name);

// A path looked up: where it leads on the host, and the status of what is there.
struct Entry {
  std::string directory;  // the host directory that holds it
  std::string host;       // the host path of the entry (the name as formed when it is absent)
  bool found = false;
  // Of what the path leads to, links followed; valid when found. Where the caller asked only
  // whether it is a file or a directory, st_mode alone may be set.
  struct stat status {};
};

// Reads the open file `fd` (a regular file), and closes it with the object.
std::unique_ptr<InputFile> input_file(int fd, FileName name);

// Where a replacement is written and what it takes the place of.
struct ReplacementPlace {
  std::string target;     // where the file really lies (behind a symbolic link, its target)
  std::string directory;  // the directory that holds the target, and the temporary beside it
  std::string temporary;
};
ReplacementPlace replacement_place(const Entry& entry);

// Removes the temporary a killed run left at `temporary`, if any. False when something else
// than a file is there: only a file of that name can be one the run left.
bool remove_left_over(const std::string& temporary, std::string_view dos);

// A replacement of `entry` under the name `dos`, written under its temporary and renamed over
// the target by close(). `changed` is called at every change this makes to the directory:
// before the temporary is made, and when it is renamed or removed.
std::unique_ptr<OutputFile> replacement_file(const Entry& entry, std::string_view dos,
                                             std::function<void()> changed);

// A file made at `host` (open for writing as `fd`) that a later rename puts in place: close()
// starts its writeback and closes it, without a sync; destroyed without close(), it is removed.
std::unique_ptr<OutputFile> staged_file(int fd, std::string host);

// A scratch file in the directory `host_dir`: on Linux one of no name (O_TMPFILE), where the
// file system has them; elsewhere (or without `nameless`) made under a hidden name and
// unlinked at once.
std::unique_ptr<ScratchFile> scratch_file(const std::string& host_dir, bool nameless = true);

}  // namespace tovask::posix
