#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "system/drive_map.h"
#include "system/files.h"

namespace tovask {

namespace posix {
struct Entry;
struct DirectoryListings;
}  // namespace posix

// Looks up an environment variable (injectable for tests).
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;
EnvironmentLookup real_environment();

// DOS paths on a POSIX host. "X:" is the directory named by TOVASK_DRIVE_X (unset: error 68),
// or with a drive map the directory it gives X (none: error 68); a path without a drive is relative
// to `current_directory`. Each name is matched against the directory exactly first, then
// case-insensitively by the code page 437 upper-casing rule; two case-insensitive matches are an
// error, not a guess. A missing directory on the way is error 76, a missing file 53, a directory
// where a file is expected 75. A new file is created under the name as formed.
//
// While listings are kept (keep_directory_listings), each directory is listed once and its
// listing answers every later look-up in it (a name the listing shows as a file or a
// directory is not looked at again, unless its status is asked for), until any file this
// object creates, renames or removes, which drops them all.
class PosixFileSystem : public FileSystem {
 public:
  explicit PosixFileSystem(std::string current_directory = ".",
                           EnvironmentLookup environment = real_environment());
  PosixFileSystem(std::string current_directory, DriveMap drives);

  std::unique_ptr<InputFile> open_read(std::string_view dos_path) override;
  std::unique_ptr<OutputFile> create_replacement(std::string_view dos_path) override;
  void remove_stale_temporary(std::string_view dos_path) override;
  FileStamp stamp(std::string_view dos_path) override;
  std::unique_ptr<OutputFile> create_host_replacement(std::string_view host_path) override;
  void remove_stale_host_temporary(std::string_view host_path) override;
  FileStamp host_stamp(std::string_view host_path) override;
  std::unique_ptr<InputFile> open_lock_file(std::string_view dos_path) override;
  bool exists(std::string_view dos_path) override;
  std::uint64_t file_size(std::string_view dos_path) override;
  void remove_file(std::string_view dos_path) override;
  std::string host_path(std::string_view dos_path) override;
  void keep_directory_listings(bool keep) override;
  // From the kept listing while listings are kept: a name it shows as a file or a directory
  // costs no look at it.
  std::vector<DirectoryName> list_directory(std::string_view dos_path) override;

  // The site folder's calls, straight to the host. They keep no state and leave the kept
  // listings as they are (a run looks up no DOS name in a site's folder), so the side outputs'
  // thread may make them while the run's own thread looks names up, and several threads at
  // once.
  bool concurrent_host_calls() const override { return true; }
  HostEntry host_entry(std::string_view host_path) override;
  std::vector<HostEntry> host_entries_in(std::string_view host_dir,
                                         const std::vector<std::string_view>& names) override;
  void make_host_directory(std::string_view host_path) override;
  std::vector<std::string> list_host_directory(std::string_view host_path) override;
  bool remove_host_file(std::string_view host_path) override;
  bool remove_empty_host_directory(std::string_view host_path) override;
  std::unique_ptr<OutputFile> create_host_file(std::string_view host_path) override;
  void rename_host_file(std::string_view from, std::string_view to) override;
  bool renames_host_directories() const override { return true; }
  void rename_host_directory(std::string_view from, std::string_view to) override;
  // Linux: one syncfs() of the file system that holds `directory`; elsewhere an fsync() of
  // each file.
  void sync_host_files(std::string_view directory, const std::vector<std::string>& files) override;
  void sync_host_directory(std::string_view host_path) override;
  // Linux: one syncfs() (names and bytes alike); elsewhere false.
  bool sync_host_file_system(std::string_view directory) override;
  std::unique_ptr<ScratchFile> create_scratch(std::string_view host_dir) override;

 private:
  // Where a DOS path leads: the host path, and the status of what is there (when it exists),
  // found by one walk down the path that looks each name up in the kept listings or afresh.
  // `need_status`: the whole status of what is there, not only whether it is a file or a
  // directory (which the directory's listing tells).
  posix::Entry resolve(std::string_view dos_path, bool need_status = true);
  // Where a host path leads, as resolve() tells it of a DOS path.
  posix::Entry resolve_host(std::string_view host_path);
  // A host path as the host calls take it: an absolute one as it is, a relative one from the
  // run's current directory (not the process's), as resolve_host() takes it.
  std::string host_call_path(std::string_view host_path) const;
  std::unique_ptr<OutputFile> replace(const posix::Entry& entry, std::string_view name);
  // Removes the temporary a killed run left beside the file `find` finds (the one way for DOS
  // and host paths).
  void remove_stale(std::string_view name, const std::function<posix::Entry()>& find);
  static FileStamp stamp_of(const posix::Entry& entry);
  // The host directory a path starts from: the drive's mapping, or the current directory.
  std::string base_directory(std::optional<char> drive, std::string_view dos_path);

  std::string current_directory_;
  EnvironmentLookup environment_;
  std::optional<DriveMap> drives_;
  // The directories listed since the last change (see keep_directory_listings); shared with
  // the replacements this file system hands out, whose close() renames into a directory.
  std::shared_ptr<posix::DirectoryListings>& names();  // made at its first use
  std::shared_ptr<posix::DirectoryListings> names_;
};

}  // namespace tovask
