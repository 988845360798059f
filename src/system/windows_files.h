#pragma once

#include <string>
#include <string_view>

#include <memory>
#include <optional>

#include "system/drive_map.h"
#include "system/files.h"
#include "system/windows_directory_cache.h"

namespace tovask {

// DOS paths on Windows go to the system as they are: drive letters, backslashes and the
// case-insensitivity are the file system's own. Names are code page 437 bytes and reach the
// system as the characters they stand for, whatever the process's ANSI code page is. Host
// paths (the side outputs', the state's, the board file's) are UTF-8, so that they can name
// any file the system can; one that is not UTF-8 is error 64. A path
// DOS could not name (no final name, a forbidden character) is error 64 as on every host.
// With a drive map (a board file's), "X:" is the directory the map gives X instead, and a drive
// it lacks is error 68; host paths are never mapped.
class WindowsFileSystem : public FileSystem {
 public:
  WindowsFileSystem() = default;
  explicit WindowsFileSystem(DriveMap drives) : drives_(std::move(drives)) {}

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
  std::unique_ptr<InputFile> open_host_read(std::string_view host_path) override;
  // While kept, exists() and stamp() take whether a name is there from its directory's
  // listing (windows_directory_cache.h); a file that is there is still opened for its stamp.
  void keep_directory_listings(bool keep) override;

  // A file as the system is given it: its names for messages, its path in UTF-16, and what
  // its narrow names are in (UTF-8 for a host path, code page 437 for a DOS path).
  struct Target {
    FileName name;
    std::wstring path;
    bool utf8 = false;
    // A path near it (its temporary) in the same form as its names.
    std::string narrow(const std::wstring& wide) const;
  };

 private:
  // A path DOS can name, with its drive mapped.
  FileName checked_name(std::string_view dos_path) const;
  Target dos_target(std::string_view dos_path) const;
  static Target host_target(std::string_view host_path);
  std::unique_ptr<OutputFile> replace(const Target& target);
  void remove_stale(const Target& target);
  FileStamp stamp_of(const Target& target);

  std::optional<DriveMap> drives_;
  std::shared_ptr<windows::DirectoryListings> listings_ =
      std::make_shared<windows::DirectoryListings>();
};

// Code page 437 bytes as UTF-16 for the wide system calls, and back ('?' where it has none).
std::wstring wide_from_cp437(std::string_view cp437);
std::string cp437_from_wide(std::wstring_view wide);
// The same text in code page 437 where it holds every character of it, else none: never a
// '?' or a look-alike ("L" for "Ł") in the place of one it lacks.
std::optional<std::string> cp437_exactly(std::wstring_view wide);
// UTF-16 as UTF-8 (host paths, messages), and back: none for bytes that are not UTF-8.
std::string utf8_from_wide(std::wstring_view wide);
std::optional<std::wstring> wide_from_utf8(std::string_view utf8);

// Maps a GetLastError() value to an error number (as error_number_from_errno does for errno).
int error_number_from_windows(unsigned long error);

}  // namespace tovask
