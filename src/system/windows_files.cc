#include "system/windows_files.h"

#include "system/windows_api.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "system/dos_path.h"
#include "system/interrupt_cleanup.h"
#include "system/run_error.h"

namespace tovask {

namespace {

constexpr UINT kCodePage437 = 437;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool is_directory(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

[[noreturn]] void throw_directory(const FileName& name) {
  throw RunError(kPathFileAccessError, error_text(kPathFileAccessError) + " (a directory)",
                 name.dos, name.host);
}

// `path`: the name as the system was given it.
[[noreturn]] void throw_windows(DWORD error, const FileName& name, const std::wstring& path) {
  // The system refuses a directory where a file is meant with "access denied".
  if (error == ERROR_ACCESS_DENIED && is_directory(path)) throw_directory(name);
  const int number = error_number_from_windows(error);
  std::string reason = error_text(number);
  if (number == kDeviceIoError) reason += " (Windows error " + std::to_string(error) + ")";
  throw RunError(number, std::move(reason), name.dos, name.host);
}

[[noreturn]] void throw_windows(DWORD error, const FileName& name) {
  throw_windows(error, name, std::wstring());
}

[[noreturn]] void throw_not_a_file(const FileName& name) {
  throw RunError(kPathFileAccessError, error_text(kPathFileAccessError) + " (not a file)", name.dos,
                 name.host);
}

// What a path names now.
enum class Kind { kMissing, kFile, kDirectory, kOther };

// A device (NUL, COM1) or a pipe is kOther: no file to measure or to put a file in place of.
Kind kind_of(const std::wstring& path, const FileName& name) {
  HANDLE handle = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return Kind::kMissing;
    throw_windows(error, name);
  }
  Kind kind = Kind::kOther;
  if (::GetFileType(handle) == FILE_TYPE_DISK) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (::GetFileInformationByHandle(handle, &information)) {
      kind = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Kind::kDirectory
                                                                            : Kind::kFile;
    }
  }
  ::CloseHandle(handle);
  return kind;
}

// Everything up to and including the last separator (or the drive), where a neighbour goes.
std::wstring directory_part(std::wstring_view path) {
  const std::size_t separator = path.find_last_of(L"\\/");
  if (separator != std::wstring_view::npos) return std::wstring(path.substr(0, separator + 1));
  if (path.size() >= 2 && path[1] == L':') return std::wstring(path.substr(0, 2));
  return {};
}

// The one name of the temporary that replaces a file: a run that is killed leaves at most
// this one behind, and the next run takes it over.
std::wstring temporary_path(const std::wstring& path) {
  const std::wstring directory = directory_part(path);
  return directory + L"." + path.substr(directory.size()) + L".tovask-tmp";
}

void write_all(HANDLE handle, std::string_view bytes, const FileName& name) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(handle, bytes.data(), chunk, &written, nullptr)) {
      throw_windows(::GetLastError(), name);
    }
    // A device that takes nothing would otherwise hold the run in this loop.
    if (written == 0) throw_windows(ERROR_WRITE_FAULT, name);
    bytes.remove_prefix(written);
  }
}

class WindowsInputFile : public InputFile {
 public:
  WindowsInputFile(HANDLE handle, FileName name) : handle_(handle), name_(std::move(name)) {}
  ~WindowsInputFile() override { ::CloseHandle(handle_); }
  WindowsInputFile(const WindowsInputFile&) = delete;
  WindowsInputFile& operator=(const WindowsInputFile&) = delete;

  std::size_t read(char* buffer, std::size_t n) override {
    DWORD got = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
    if (!::ReadFile(handle_, buffer, chunk, &got, nullptr)) throw_windows(::GetLastError(), name_);
    return got;
  }

  std::size_t read_at(std::uint64_t offset, char* buffer, std::size_t n) override {
    // A positioned read moves the file pointer on Windows; sequential reads go on from
    // where they were, as they do after pread.
    LARGE_INTEGER here{};
    LARGE_INTEGER zero{};
    if (!::SetFilePointerEx(handle_, zero, &here, FILE_CURRENT)) {
      throw_windows(::GetLastError(), name_);
    }
    std::size_t total = 0;
    while (total < n) {
      const std::uint64_t at = offset + total;
      OVERLAPPED position{};
      position.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
      position.OffsetHigh = static_cast<DWORD>(at >> 32);
      DWORD got = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(n - total, 1u << 30));
      if (!::ReadFile(handle_, buffer + total, chunk, &got, &position)) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_HANDLE_EOF) break;
        throw_windows(error, name_);
      }
      if (got == 0) break;
      total += got;
    }
    if (!::SetFilePointerEx(handle_, here, nullptr, FILE_BEGIN)) {
      throw_windows(::GetLastError(), name_);
    }
    return total;
  }

  std::uint64_t size() override {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(handle_, &size)) throw_windows(::GetLastError(), name_);
    return static_cast<std::uint64_t>(size.QuadPart);
  }

  const FileName& name() const override { return name_; }

  bool try_lock() override {
    OVERLAPPED whole{};
    if (::LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                     MAXDWORD, &whole)) {
      return true;
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return false;
    throw_windows(error, name_);
  }

 private:
  HANDLE handle_;
  FileName name_;
};

// The attributes a replacement takes from the file it replaces: what a sysop sets with ATTRIB
// and Explorer (hidden, system, archive, not indexed). Read-only is not among them: a
// read-only target is refused before the run writes anything (FileStamp::writable).
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Errors of ReplaceFileW after which the temporary can still be moved into place by a rename:
// the target went away meanwhile, or the volume does not do what ReplaceFileW asks of it (a
// network share, FAT without the file's streams). Without a backup name ReplaceFileW leaves
// both files under their names then, or the target gone and the temporary under its own name.
bool rename_instead(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_PARAMETER:
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT:
    case ERROR_UNABLE_TO_REMOVE_REPLACED:
      return true;
    default:
      return false;
  }
}

// Written under a temporary name beside the target, hidden, and flushed to the disk; close()
// puts it in the target's place, so a reader sees the old file or the new one, never a part.
// An existing target is replaced as Windows' own tools replace a file (ReplaceFileW), which
// keeps its ACL, owner, creation time and streams; the temporary takes the target's
// attributes first, so a hidden FILES.BBS stays hidden and a plain one is not made hidden.
// A new file (or a volume that refuses ReplaceFileW) gets the temporary by a rename, with its
// hidden attribute cleared first: a new file is never left hidden.
class WindowsReplacementFile : public OutputFile {
 public:
  WindowsReplacementFile(HANDLE handle, std::wstring temporary, int slot, std::wstring target,
                         FileName name, std::shared_ptr<windows::DirectoryListings> listings)
      : handle_(handle),
        temporary_(std::move(temporary)),
        slot_(slot),
        target_(std::move(target)),
        name_(std::move(name)),
        listings_(std::move(listings)) {}
  ~WindowsReplacementFile() override { discard(); }
  WindowsReplacementFile(const WindowsReplacementFile&) = delete;
  WindowsReplacementFile& operator=(const WindowsReplacementFile&) = delete;

  void write(std::string_view bytes) override { write_all(handle_, bytes, name_); }

  void complete() override {
    if (finished_ || handle_ == INVALID_HANDLE_VALUE) return;
    if (!::FlushFileBuffers(handle_)) fail(::GetLastError());
    if (!::CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE))) fail(::GetLastError());
  }

  void close() override {
    if (finished_) return;
    complete();
    const DWORD target_attributes = ::GetFileAttributesW(target_.c_str());
    const bool target_exists = target_attributes != INVALID_FILE_ATTRIBUTES &&
                               (target_attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    const DWORD kept = target_exists ? target_attributes & kKeptAttributes : 0;
    // FILE_ATTRIBUTE_NORMAL, alone, clears the temporary's hidden attribute.
    if (!::SetFileAttributesW(temporary_.c_str(), kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL)) {
      fail(::GetLastError());
    }
    listings_->changed();
    if (!target_exists || !replace_target()) {
      if (!::MoveFileExW(temporary_.c_str(), target_.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        fail(::GetLastError());
      }
    }
    run_file_placed(name_.dos);
    finished_ = true;
    clear_temporary(std::exchange(slot_, -1));
  }

  const FileName& name() const override { return name_; }

 private:
  // Puts the temporary in the place of the existing target with ReplaceFileW: false where
  // the target went away meanwhile or the volume refuses (the caller renames then).
  bool replace_target() {
    if (::ReplaceFileW(target_.c_str(), temporary_.c_str(), nullptr,
                       REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
      return true;
    }
    const DWORD error = ::GetLastError();
    if (!rename_instead(error)) fail(error);
    return false;
  }

  void discard() {
    if (finished_) return;
    finished_ = true;
    if (handle_ != INVALID_HANDLE_VALUE)
      ::CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE));
    ::DeleteFileW(temporary_.c_str());
    listings_->changed();
    clear_temporary(std::exchange(slot_, -1));
  }

  [[noreturn]] void fail(DWORD error) {
    discard();
    throw_windows(error, name_, target_);
  }

  HANDLE handle_;
  std::wstring temporary_;
  int slot_;  // in the console control handler's registry, or -1
  std::wstring target_;
  FileName name_;
  std::shared_ptr<windows::DirectoryListings> listings_;
  bool finished_ = false;
};

// The path made absolute against the current directory, as ReplaceFileW wants it (Wine's
// refuses a relative one with ERROR_DIRECTORY); as it is where the system cannot do so.
std::wstring full_path(const std::wstring& path) {
  const DWORD length = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (length == 0) return path;
  std::wstring full(length, L'\0');
  const DWORD written = ::GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
  if (written == 0 || written >= length) return path;
  full.resize(written);
  return full;
}

// The name an existing file is spelt with in its directory (a replacement keeps it).
std::optional<std::wstring> existing_spelling(const std::wstring& path) {
  WIN32_FIND_DATAW found{};
  HANDLE search = ::FindFirstFileW(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return std::nullopt;
  ::FindClose(search);
  return std::wstring(found.cFileName);
}

}  // namespace

std::wstring wide_from_cp437(std::string_view cp437) {
  if (cp437.empty()) return {};
  const int length = static_cast<int>(cp437.size());
  const int wide_length = ::MultiByteToWideChar(kCodePage437, 0, cp437.data(), length, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
  ::MultiByteToWideChar(kCodePage437, 0, cp437.data(), length, wide.data(), wide_length);
  return wide;
}

std::string cp437_from_wide(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int length = static_cast<int>(wide.size());
  const int narrow_length =
      ::WideCharToMultiByte(kCodePage437, 0, wide.data(), length, nullptr, 0, "?", nullptr);
  std::string narrow(static_cast<std::size_t>(narrow_length), '\0');
  ::WideCharToMultiByte(kCodePage437, 0, wide.data(), length, narrow.data(), narrow_length, "?",
                        nullptr);
  return narrow;
}

std::optional<std::string> cp437_exactly(std::wstring_view wide) {
  if (wide.empty()) return std::string();
  const int length = static_cast<int>(wide.size());
  BOOL lacking = FALSE;
  const int narrow_length = ::WideCharToMultiByte(kCodePage437, WC_NO_BEST_FIT_CHARS, wide.data(),
                                                  length, nullptr, 0, nullptr, &lacking);
  if (narrow_length <= 0 || lacking) return std::nullopt;
  std::string narrow(static_cast<std::size_t>(narrow_length), '\0');
  ::WideCharToMultiByte(kCodePage437, WC_NO_BEST_FIT_CHARS, wide.data(), length, narrow.data(),
                        narrow_length, nullptr, &lacking);
  // Back to the same characters, or it is not the same name.
  if (lacking || wide_from_cp437(narrow) != wide) return std::nullopt;
  return narrow;
}

std::optional<std::wstring> wide_from_utf8(std::string_view utf8) {
  if (utf8.empty()) return std::wstring();
  const int length = static_cast<int>(utf8.size());
  const int wide_length =
      ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, nullptr, 0);
  if (wide_length <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, wide.data(),
                        wide_length);
  return wide;
}

std::string utf8_from_wide(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int length = static_cast<int>(wide.size());
  const int narrow_length =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(narrow_length > 0 ? narrow_length : 0), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, narrow.data(), narrow_length, nullptr,
                        nullptr);
  return narrow;
}

int error_number_from_windows(unsigned long error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return kFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return kPathNotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return kPermissionDenied;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_FILE_TOO_LARGE:
      return kDiskFull;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
      return kBadFileName;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return kFileAlreadyExists;
    case ERROR_NOT_READY:
    case ERROR_INVALID_DRIVE:
    case ERROR_DEV_NOT_EXIST:
      return kDeviceUnavailable;
    default:
      return kDeviceIoError;
  }
}

// Handed on as it is, or with the directory the drive map gives X in the place of "X:".
FileName WindowsFileSystem::checked_name(std::string_view dos_path) const {
  const DosPath path = parse_dos_path(dos_path);
  if (!drives_ || !path.drive) return FileName{std::string(dos_path), std::string(dos_path)};
  const auto mapped = drives_->directories.find(*path.drive);
  if (mapped == drives_->directories.end()) {
    throw RunError(kDeviceUnavailable,
                   std::string("Drive ") + *path.drive + ": is not mapped (not in [drives] of " +
                       drives_->source + ")",
                   std::string(dos_path));
  }
  std::string host = mapped->second;
  const std::string_view rest = dos_path.substr(2);
  const bool rest_separated = rest.starts_with('\\') || rest.starts_with('/');
  const bool host_separated = !host.empty() && (host.back() == '\\' || host.back() == '/');
  if (!host_separated && !rest_separated) host += '\\';
  if (host_separated && rest_separated) host.pop_back();
  return FileName{std::string(dos_path), host + std::string(rest)};
}

WindowsFileSystem::Target WindowsFileSystem::dos_target(std::string_view dos_path) const {
  FileName name = checked_name(dos_path);
  std::wstring path = wide_from_cp437(name.host);
  return Target{std::move(name), std::move(path), false};
}

WindowsFileSystem::Target WindowsFileSystem::host_target(std::string_view host_path) {
  const std::string path(host_path);
  std::optional<std::wstring> wide = wide_from_utf8(path);
  if (!wide) {
    throw RunError(kBadFileName, error_text(kBadFileName) + " (not UTF-8)", path, path);
  }
  return Target{FileName{path, path}, *std::move(wide), true};
}

std::string WindowsFileSystem::Target::narrow(const std::wstring& wide) const {
  return utf8 ? utf8_from_wide(wide) : cp437_from_wide(wide);
}

std::unique_ptr<InputFile> WindowsFileSystem::open_read(std::string_view dos_path) {
  Target target = dos_target(dos_path);
  HANDLE handle =
      ::CreateFileW(target.path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw_windows(::GetLastError(), target.name, target.path);
  return std::make_unique<WindowsInputFile>(handle, std::move(target.name));
}

std::unique_ptr<InputFile> WindowsFileSystem::open_host_read(std::string_view host_path) {
  Target target = host_target(host_path);
  const Kind kind = kind_of(target.path, target.name);
  if (kind == Kind::kMissing) {
    throw RunError(kFileNotFound, error_text(kFileNotFound), target.name.dos, target.name.host);
  }
  if (kind != Kind::kFile) throw_not_a_file(target.name);
  HANDLE handle =
      ::CreateFileW(target.path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw_windows(::GetLastError(), target.name, target.path);
  return std::make_unique<WindowsInputFile>(handle, std::move(target.name));
}

std::unique_ptr<InputFile> WindowsFileSystem::open_lock_file(std::string_view dos_path) {
  Target target = dos_target(dos_path);
  const Kind kind = kind_of(target.path, target.name);
  if (kind == Kind::kDirectory) throw_directory(target.name);
  if (kind == Kind::kOther) throw_not_a_file(target.name);
  // Made where it is missing, opened as it is where it is there: never emptied or replaced.
  // Every run opens it sharing reads and writes; LockFileEx (try_lock) is what excludes.
  if (kind == Kind::kMissing) listings_->changed();
  HANDLE handle =
      ::CreateFileW(target.path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw_windows(::GetLastError(), target.name, target.path);
  return std::make_unique<WindowsInputFile>(handle, std::move(target.name));
}

std::unique_ptr<OutputFile> WindowsFileSystem::create_replacement(std::string_view dos_path) {
  return replace(dos_target(dos_path));
}

std::unique_ptr<OutputFile> WindowsFileSystem::create_host_replacement(std::string_view host_path) {
  return replace(host_target(host_path));
}

std::unique_ptr<OutputFile> WindowsFileSystem::replace(const Target& target) {
  const FileName& name = target.name;
  // Moving a file over a device or a directory is no replacement: nothing is written then.
  const Kind kind = kind_of(target.path, name);
  if (kind == Kind::kDirectory) throw_directory(name);
  if (kind == Kind::kOther) throw_not_a_file(name);
  const std::wstring directory = directory_part(target.path);
  const std::wstring leaf = target.path.substr(directory.size());
  const std::wstring placed = directory + existing_spelling(target.path).value_or(leaf);

  // One left by a killed run is removed and made anew.
  const std::wstring temporary = temporary_path(target.path);
  const FileName temporary_name{name.dos, target.narrow(temporary)};
  const Kind stale = kind_of(temporary, temporary_name);
  if (stale == Kind::kDirectory || stale == Kind::kOther) {
    throw RunError(kPathFileAccessError,
                   error_text(kPathFileAccessError) + " (not a file where its temporary goes)",
                   name.dos, temporary_name.host);
  }
  listings_->changed();  // the temporary goes and comes
  if (stale == Kind::kFile && !::DeleteFileW(temporary.c_str())) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) throw_windows(error, temporary_name, temporary);
  }

  // Registered before it exists, so that no moment is left in which a console event would
  // leave it; deleting it may share the file, so the handler can remove it while it is open.
  // The handler takes every temporary's path in UTF-8, whatever names the file.
  const int slot = register_temporary(utf8_from_wide(temporary));
  HANDLE handle = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    clear_temporary(slot);
    throw_windows(error, name, target.path);
  }
  return std::make_unique<WindowsReplacementFile>(handle, full_path(temporary), slot,
                                                  full_path(placed), name, listings_);
}

bool WindowsFileSystem::exists(std::string_view dos_path) {
  const Target target = dos_target(dos_path);
  switch (listings_->find(target.path)) {
    case windows::DirectoryListings::Found::missing:
    case windows::DirectoryListings::Found::directory:
      return false;
    case windows::DirectoryListings::Found::file:
      return true;
    case windows::DirectoryListings::Found::unknown:
      break;
  }
  const DWORD attributes = ::GetFileAttributesW(target.path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return false;
    throw_windows(error, target.name, target.path);
  }
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::uint64_t WindowsFileSystem::file_size(std::string_view dos_path) {
  const Target target = dos_target(dos_path);
  const FileName& name = target.name;
  // The size of the open file itself: a directory entry can lag behind a file being written.
  HANDLE handle = ::CreateFileW(target.path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw_windows(::GetLastError(), name, target.path);
  // A device (NUL) has no size to speak of; taken for an empty file it would be removed.
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    ::CloseHandle(handle);
    throw_not_a_file(name);
  }
  LARGE_INTEGER size{};
  const bool measured = ::GetFileSizeEx(handle, &size);
  const DWORD error = ::GetLastError();
  ::CloseHandle(handle);
  if (!measured) throw_windows(error, name, target.path);
  return static_cast<std::uint64_t>(size.QuadPart);
}

void WindowsFileSystem::remove_file(std::string_view dos_path) {
  const Target target = dos_target(dos_path);
  listings_->changed();
  if (!::DeleteFileW(target.path.c_str())) {
    throw_windows(::GetLastError(), target.name, target.path);
  }
  run_file_removed(dos_path);
}

std::string WindowsFileSystem::host_path(std::string_view dos_path) {
  return checked_name(dos_path).host;
}

void WindowsFileSystem::remove_stale_temporary(std::string_view dos_path) {
  remove_stale(dos_target(dos_path));
}

void WindowsFileSystem::remove_stale_host_temporary(std::string_view host_path) {
  remove_stale(host_target(host_path));
}

void WindowsFileSystem::remove_stale(const Target& target) {
  const std::wstring temporary = temporary_path(target.path);
  const FileName temporary_name{target.name.dos, target.narrow(temporary)};
  // Only a file of that name can be one the run left; whatever else is there is not ours.
  if (kind_of(temporary, temporary_name) != Kind::kFile) return;
  listings_->changed();
  if (!::DeleteFileW(temporary.c_str())) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) throw_windows(error, temporary_name, temporary);
  }
}

namespace {

// Whether the open file lies elsewhere than the path names it (a symbolic link or a junction
// on the way): the system's final name for it is not the path made absolute. Where the system
// does not tell, taken for so, which only makes the run compare the file with more others.
bool reached_through_link(HANDLE handle, const std::wstring& path) {
  std::wstring final_name(MAX_PATH, L'\0');
  DWORD length =
      ::GetFinalPathNameByHandleW(handle, final_name.data(), static_cast<DWORD>(final_name.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length >= final_name.size()) {
    final_name.resize(length + 1);
    length = ::GetFinalPathNameByHandleW(handle, final_name.data(),
                                         static_cast<DWORD>(final_name.size()),
                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  }
  if (length == 0 || length >= final_name.size()) return true;
  final_name.resize(length);
  // "\\?\C:\..." and "\\?\UNC\server\..." as the paths they stand for.
  if (final_name.starts_with(L"\\\\?\\UNC\\")) {
    final_name = L"\\\\" + final_name.substr(8);
  } else if (final_name.starts_with(L"\\\\?\\")) {
    final_name = final_name.substr(4);
  }
  const std::wstring named = full_path(path);
  return ::CompareStringOrdinal(final_name.data(), static_cast<int>(final_name.size()),
                                named.data(), static_cast<int>(named.size()), TRUE) != CSTR_EQUAL;
}

}  // namespace

FileStamp WindowsFileSystem::stamp(std::string_view dos_path) {
  const Target target = dos_target(dos_path);
  // Nothing there: nothing to open. (What is there is opened for its volume, index and names,
  // which a listing does not give.)
  if (listings_->find(target.path) == windows::DirectoryListings::Found::missing) {
    FileStamp stamp;
    stamp.host = target.name.host;
    stamp.directory_writable = true;
    return stamp;
  }
  return stamp_of(target);
}

void WindowsFileSystem::keep_directory_listings(bool keep) { listings_->keep(keep); }

FileStamp WindowsFileSystem::host_stamp(std::string_view host_path) {
  return stamp_of(host_target(host_path));
}

FileStamp WindowsFileSystem::stamp_of(const Target& target) {
  const FileName& name = target.name;
  const std::wstring& wide_path = target.path;
  FileStamp stamp;
  stamp.host = name.host;
  stamp.directory_writable = true;  // the system answers that only when the file is made
  HANDLE handle = ::CreateFileW(wide_path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return stamp;
    throw_windows(error, name, wide_path);
  }
  BY_HANDLE_FILE_INFORMATION information{};
  const bool known = ::GetFileInformationByHandle(handle, &information);
  const DWORD error = ::GetLastError();
  // The names a file has, and whether the path reaches it through a link: a file of one name
  // reached by none can be another path's only under its own name, so the run need not stamp
  // every area's FILES.BBS to tell it from the listing (run_plan.cc's output_clash).
  stamp.links = known ? information.nNumberOfLinks : 0;
  stamp.behind_link = known && reached_through_link(handle, wide_path);
  ::CloseHandle(handle);
  if (!known) throw_windows(error, name, wide_path);
  stamp.exists = true;
  stamp.regular = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  stamp.writable = (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0;
  stamp.device = information.dwVolumeSerialNumber;
  stamp.inode =
      static_cast<std::uint64_t>(information.nFileIndexHigh) << 32 | information.nFileIndexLow;
  stamp.size =
      static_cast<std::uint64_t>(information.nFileSizeHigh) << 32 | information.nFileSizeLow;
  stamp.modified_ns = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(information.ftLastWriteTime.dwHighDateTime) << 32 |
       information.ftLastWriteTime.dwLowDateTime) *
      100);
  return stamp;
}

}  // namespace tovask
