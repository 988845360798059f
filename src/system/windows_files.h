#pragma once

#include <string>
#include <string_view>

#include <optional>

#include "system/drive_map.h"
#include "system/files.h"

namespace tovask {

// DOS paths on Windows go to the system as they are: drive letters, backslashes and the
// case-insensitivity are the file system's own. Names are code page 437 bytes and reach the
// system as the characters they stand for, whatever the process's ANSI code page is. A path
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

 private:
  // A path DOS can name, with its drive mapped.
  FileName checked_name(std::string_view dos_path) const;

  std::optional<DriveMap> drives_;
};

// Code page 437 bytes as UTF-16 for the wide system calls, and back ('?' where it has none).
std::wstring wide_from_cp437(std::string_view cp437);
std::string cp437_from_wide(std::wstring_view wide);
// The same text in code page 437 where it holds every character of it, else none: never a
// '?' or a look-alike ("L" for "Ł") in the place of one it lacks.
std::optional<std::string> cp437_exactly(std::wstring_view wide);
// UTF-16 as UTF-8, for messages.
std::string utf8_from_wide(std::wstring_view wide);

// Maps a GetLastError() value to an error number (as error_number_from_errno does for errno).
int error_number_from_windows(unsigned long error);

}  // namespace tovask
