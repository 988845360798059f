/*
 * Supplies the portable defaults of FileSystem's virtual calls through std::filesystem and C
 * stdio, together with the test for two stamps of one file and a bounded read. Failures the
 * host-path calls do not answer themselves go through throw_host_error(), which turns an
 * error_code into a RunError. A file written by host path passes from create_host_file() through
 * write() and close() to rename_host_file(), in an order the caller keeps. The sync calls do
 * nothing here, and nothing is remembered between calls except in an open StdioOutputFile.
 */
#include "system/files.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include "system/cp437.h"
#include "system/run_error.h"

namespace tovask {

namespace {

namespace fs = std::filesystem;

// A failure of the standard library's file calls, as the RunError of its errno.
[[noreturn]] void throw_host_error(const std::error_code& error, std::string_view path,
                                   std::string_view what = {}) {
  // Maps a platform's own code to its portable errno equivalent where there is one; a code with no
  // equivalent stays outside the generic category and becomes kDeviceIoError.
  const std::error_condition condition = error.default_error_condition();
  const int number = condition.category() == std::generic_category()
                         ? error_number_from_errno(condition.value())
                         : kDeviceIoError;
  std::string reason = error_text(number);
  if (!what.empty()) reason += " (" + std::string(what) + ")";
  // Many different causes can end up as kDeviceIoError, so the system's own message is added to
  // tell them apart.
  if (number == kDeviceIoError) reason += " (" + error.message() + ")";
  throw RunError(number, std::move(reason), std::string(path), std::string(path));
}

fs::path host(std::string_view path) { return fs::path(std::string(path)); }

// create_host_file() through the C library: it buffers, and close() has no sync to start.
class StdioOutputFile : public OutputFile {
 public:
  // Braced initializers run left to right, so `path` is copied into the first name before it is
  // moved into the second. Both names are the host path, as no DOS form exists here.
  StdioOutputFile(std::FILE* file, std::string path) : file_(file), name_{path, std::move(path)} {}
  // A file_ that is still set means close() was never reached: the stream is closed first, since
  // some hosts refuse to remove an open file, then the partial file goes.
  ~StdioOutputFile() override {
    if (file_ == nullptr) return;
    std::fclose(file_);
    std::remove(name_.host.c_str());
  }
  StdioOutputFile(const StdioOutputFile&) = delete;
  StdioOutputFile& operator=(const StdioOutputFile&) = delete;

  void write(std::string_view bytes) override {
    // The bytes may only reach stdio's buffer here, so a full disk can first show in close(). Not
    // to be called after close(), which leaves file_ null.
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) fail();
  }
  void close() override {
    if (file_ == nullptr) return;
    // Cleared before fclose(), which ends the stream even when it fails: neither the destructor
    // nor a second close() may touch it again.
    std::FILE* file = std::exchange(file_, nullptr);
    // Flushes what is still buffered. On failure the file may be incomplete and the destructor
    // will no longer remove it, so it is removed here.
    if (std::fclose(file) != 0) {
      std::remove(name_.host.c_str());
      throw RunError(kDeviceIoError, error_text(kDeviceIoError) + " (closing the file)", name_.dos,
                     name_.host);
    }
  }
  const FileName& name() const override { return name_; }

 private:
  // Leaves file_ set, so that the destructor still closes and removes the partial file.
  [[noreturn]] void fail() {
    throw RunError(kDeviceIoError, error_text(kDeviceIoError) + " (writing the file)", name_.dos,
                   name_.host);
  }

  std::FILE* file_;
  FileName name_;
};

}  // namespace

bool FileStamp::same_file(const FileStamp& other) const {
  if (exists && other.exists) return device == other.device && inode == other.inode;
  if (exists || other.exists) return false;
  // An inode of 0 means the directory's identity is unknown. With both known, REPORT.TXT and
  // report.txt in directory (5, 12) are one file, while the same name in (5, 13) is another.
  if (directory_inode != 0 && other.directory_inode != 0) {
    return directory_device == other.directory_device && directory_inode == other.directory_inode &&
           equal_ignoring_case(name, other.name);
  }
  return equal_ignoring_case(host, other.host);
}

std::unique_ptr<InputFile> FileSystem::open_lock_file(std::string_view dos_path) {
  // Closing the replacement unwritten puts an empty file in place; an existing file is left alone,
  // so locks held on it keep their meaning.
  if (!exists(dos_path)) create_replacement(dos_path)->close();
  return open_read(dos_path);
}

// The result runs parallel to `names`: entry i belongs to name i, and a missing file still gets an
// entry, of kind none.
std::vector<HostEntry> FileSystem::host_entries_in(std::string_view host_dir,
                                                   const std::vector<std::string_view>& names) {
  std::vector<HostEntry> entries;
  entries.reserve(names.size());
  std::string path;
  for (const std::string_view name : names) {
    path.assign(host_dir);
    path += '/';
    path += name;
    entries.push_back(host_entry(path));
  }
  return entries;
}

HostEntry FileSystem::host_entry(std::string_view host_path) {
  std::error_code error;
  const fs::file_status status = fs::status(host(host_path), error);
  HostEntry entry;
  // Tested before `error`, which may be set for a missing path too; the other order would throw
  // where "nothing there" is the answer.
  if (status.type() == fs::file_type::not_found) return entry;
  if (error) throw_host_error(error, host_path);
  if (status.type() == fs::file_type::regular) {
    entry.kind = HostEntry::Kind::file;
    entry.size = static_cast<std::uint64_t>(fs::file_size(host(host_path), error));
    if (error) throw_host_error(error, host_path);
    const fs::file_time_type written = fs::last_write_time(host(host_path), error);
    // An unreadable time is not a failure: modified_ns stays 0, while an unreadable size throws.
    if (!error) {
      entry.modified_ns =
          static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::file_clock::to_sys(written).time_since_epoch())
                                        .count());
    }
  } else {
    entry.kind = status.type() == fs::file_type::directory ? HostEntry::Kind::directory
                                                           : HostEntry::Kind::other;
  }
  return entry;
}

void FileSystem::make_host_directory(std::string_view host_path) {
  const HostEntry there = host_entry(host_path);
  if (there.kind == HostEntry::Kind::directory) return;
  const std::string path(host_path);
  if (there.kind != HostEntry::Kind::none) {
    throw RunError(kPathFileAccessError, error_text(kPathFileAccessError) + " (not a directory)",
                   path, path);
  }
  // Makes one level only, so the parent must be there: "a/b" needs "a", and a bare "b" has an
  // empty parent, taken as the current directory.
  std::string parent = host(host_path).parent_path().string();
  if (parent.empty()) parent = ".";
  if (host_entry(parent).kind != HostEntry::Kind::directory) {
    throw RunError(kPathNotFound, error_text(kPathNotFound), parent, parent);
  }
  std::error_code error;
  fs::create_directory(host(host_path), error);
  if (error) throw_host_error(error, host_path);
}

std::vector<DirectoryName> FileSystem::list_directory(std::string_view dos_path) {
  const std::string path = host_path(dos_path);
  std::vector<DirectoryName> names;
  std::error_code error;
  fs::directory_iterator it(host(path), error);
  if (error) {
    if (error.default_error_condition() == std::errc::no_such_file_or_directory ||
        error.default_error_condition() == std::errc::not_a_directory) {
      throw RunError(kPathNotFound, error_text(kPathNotFound), std::string(dos_path), path);
    }
    throw_host_error(error, path);
  }
  // A failed increment() turns the iterator into the end iterator, so the loop stops and the error
  // is checked after it.
  for (; it != fs::directory_iterator(); it.increment(error)) {
    // Kept apart from the loop's error: an entry whose kind cannot be told is listed as no
    // directory instead of ending the listing.
    std::error_code kind_error;
    names.push_back(DirectoryName{it->path().filename().string(), it->is_directory(kind_error)});
  }
  if (error) throw_host_error(error, path);
  return names;
}

std::vector<std::string> FileSystem::list_host_directory(std::string_view host_path) {
  std::vector<std::string> names;
  std::error_code error;
  fs::directory_iterator it(host(host_path), error);
  if (error) {
    // Only a missing directory counts as empty; a path that leads to something else still throws.
    if (error.default_error_condition() == std::errc::no_such_file_or_directory) return names;
    throw_host_error(error, host_path);
  }
  for (; it != fs::directory_iterator(); it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  if (error) throw_host_error(error, host_path);
  return names;
}

bool FileSystem::remove_host_file(std::string_view host_path) {
  std::error_code error;
  // Looks at the link itself, so a link to a directory is removed as a link and not refused as a
  // directory.
  const fs::file_status status = fs::symlink_status(host(host_path), error);
  if (status.type() == fs::file_type::not_found) return false;
  if (error) throw_host_error(error, host_path);
  // fs::remove() would also delete an empty directory, so directories are refused first.
  if (status.type() == fs::file_type::directory) {
    throw RunError(kPathFileAccessError, error_text(kPathFileAccessError) + " (a directory)",
                   std::string(host_path), std::string(host_path));
  }
  const bool removed = fs::remove(host(host_path), error);
  if (error) throw_host_error(error, host_path);
  return removed;
}

bool FileSystem::remove_empty_host_directory(std::string_view host_path) {
  std::error_code error;
  // Any error makes one of these tests come out false, so this call reports failure by its result
  // and does not throw.
  if (!fs::is_directory(host(host_path), error) || !fs::is_empty(host(host_path), error)) {
    return false;
  }
  return fs::remove(host(host_path), error) && !error;
}

std::unique_ptr<OutputFile> FileSystem::create_host_file(std::string_view host_path) {
  std::string path(host_path);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    throw_host_error(std::error_code(errno, std::generic_category()), host_path);
  }
  return std::make_unique<StdioOutputFile>(file, std::move(path));
}

void FileSystem::rename_host_file(std::string_view from, std::string_view to) {
  std::error_code error;
  fs::rename(host(from), host(to), error);
  // The error is filed under the target's name; the source appears only in the added reason.
  if (error) throw_host_error(error, to, "putting " + std::string(from) + " in its place");
}

void FileSystem::rename_host_directory(std::string_view from, std::string_view to) {
  (void)from;
  throw RunError(kInternalError, error_text(kInternalError) + " (no renaming of a directory here)",
                 std::string(to), std::string(to));
}

void FileSystem::sync_host_files(std::string_view directory,
                                 const std::vector<std::string>& files) {
  // The standard library has no sync: the host's own file system does it, or nothing does.
  (void)directory;
  (void)files;
}

void FileSystem::sync_host_directory(std::string_view host_path) { (void)host_path; }

bool FileSystem::sync_host_file_system(std::string_view directory) {
  (void)directory;
  return false;
}

std::unique_ptr<ScratchFile> FileSystem::create_scratch(std::string_view host_dir) {
  return stdio_scratch_file(host_dir);
}

std::string read_first_bytes(InputFile& file, std::uint64_t length) {
  std::string bytes(static_cast<std::size_t>(length), '\0');
  std::size_t got = 0;
  // read_at() may return less than asked, so `got` serves as both count and next offset. With
  // length 10 and a 6-byte file, the reads give 6 and then 0, and the string is cut to 6.
  while (got < bytes.size()) {
    const std::size_t n = file.read_at(got, bytes.data() + got, bytes.size() - got);
    if (n == 0) break;
    got += n;
  }
  bytes.resize(got);
  return bytes;
}

}  // namespace tovask
