// The open files of PosixFileSystem: read, locked, and replaced through a temporary.

#include "system/posix_file_handles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "system/interrupt_cleanup.h"

namespace tovask::posix {

namespace {

[[noreturn]] void throw_not_a_file(std::string_view dos, const std::string& host) {
  throw RunError(kPathFileAccessError, error_text(kPathFileAccessError) + " (not a file)",
                 std::string(dos), host);
}

// The one name of the temporary that replaces `base` in its directory: a run that is killed
// leaves at most this one behind, and the next run takes it over.
std::string temporary_name(std::string_view base) {
  return "." + std::string(base) + ".tovask-tmp";
}

void write_all(int fd, std::string_view bytes, const FileName& name) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno(errno, name);
    }
    // A device that takes nothing would otherwise hold the run in this loop.
    if (n == 0) throw_errno(EIO, name);
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

class PosixInputFile : public InputFile {
 public:
  PosixInputFile(int fd, FileName name) : fd_(fd), name_(std::move(name)) {}
  ~PosixInputFile() override { ::close(fd_); }
  PosixInputFile(const PosixInputFile&) = delete;
  PosixInputFile& operator=(const PosixInputFile&) = delete;

  // Only a regular file is opened for reading, and a read of one that returns fewer bytes
  // than asked has reached its end: the read after it is not made (it would return 0).
  std::size_t read(char* buffer, std::size_t n) override {
    if (at_end_) return 0;
    for (;;) {
      ssize_t got = ::read(fd_, buffer, n);
      if (got >= 0) {
        at_end_ = static_cast<std::size_t>(got) < n;
        return static_cast<std::size_t>(got);
      }
      if (errno != EINTR) throw_errno(errno, name_);
    }
  }

  std::size_t read_at(std::uint64_t offset, char* buffer, std::size_t n) override {
    std::size_t total = 0;
    while (total < n) {
      ssize_t got = ::pread(fd_, buffer + total, n - total, static_cast<off_t>(offset + total));
      if (got < 0) {
        if (errno == EINTR) continue;
        throw_errno(errno, name_);
      }
      if (got == 0) break;
      total += static_cast<std::size_t>(got);
    }
    return total;
  }

  std::uint64_t size() override {
    struct stat status;
    if (::fstat(fd_, &status) != 0) throw_errno(errno, name_);
    return static_cast<std::uint64_t>(status.st_size);
  }

  const FileName& name() const override { return name_; }

  bool try_lock() override {
    for (;;) {
      if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
      if (errno == EWOULDBLOCK) return false;
      if (errno != EINTR) throw_errno(errno, name_);
    }
  }

 private:
  int fd_;
  FileName name_;
  bool at_end_ = false;
};

// Written under a hidden temporary name beside the target; close() renames it over the
// target, so a reader sees the old file or the new one, never a part.
class PosixReplacementFile : public OutputFile {
 public:
  PosixReplacementFile(int fd, std::string temporary, int slot, std::string target,
                       std::string directory, FileName name, std::function<void()> changed)
      : changed_(std::move(changed)),
        fd_(fd),
        temporary_(std::move(temporary)),
        slot_(slot),
        target_(std::move(target)),
        directory_(std::move(directory)),
        name_(std::move(name)) {}
  ~PosixReplacementFile() override { discard(); }
  PosixReplacementFile(const PosixReplacementFile&) = delete;
  PosixReplacementFile& operator=(const PosixReplacementFile&) = delete;

  void write(std::string_view bytes) override {
    write_all(fd_, bytes, name_);
    written_ += bytes.size();
    start_writeback();
  }

  void complete() override {
    if (finished_ || fd_ < 0) return;
    if (::fsync(fd_) != 0) fail(errno);
    int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 && errno != EINTR) fail(errno);
  }

  void close() override {
    if (finished_) return;
    complete();
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) fail(errno);
    run_file_placed(name_.dos);
    finished_ = true;
    changed_();
    // Only now: a signal before the rename still finds the temporary to remove.
    clear_temporary(std::exchange(slot_, -1));
    sync_directory();
  }

  const FileName& name() const override { return name_; }

 private:
  void discard() {
    if (finished_) return;
    finished_ = true;
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    ::unlink(temporary_.c_str());
    changed_();
    clear_temporary(std::exchange(slot_, -1));
  }

  [[noreturn]] void fail(int err) {
    discard();
    throw_errno(err, name_);
  }

  // The fsync before the rename waits for every byte to reach the disk. On Linux the disk
  // starts on each 8 MiB as soon as it is written, while the run goes on with the next, so
  // that wait is for the last few megabytes rather than for the whole file. (Only a start:
  // the fsync still decides; an error here is met again there.)
  void start_writeback() {
#ifdef __linux__
    constexpr std::uint64_t kWritebackStep = 8u << 20;
    if (written_ - written_back_ < kWritebackStep) return;
    ::sync_file_range(fd_, static_cast<off_t>(written_back_),
                      static_cast<off_t>(written_ - written_back_), SYNC_FILE_RANGE_WRITE);
    written_back_ = written_;
#endif
  }

  // Makes the rename itself durable; the new content is already in place, so a failure here
  // changes nothing the run could act on.
  void sync_directory() const {
    int fd = ::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
  }

  std::function<void()> changed_;  // told of every change to the directory
  int fd_;
  std::uint64_t written_ = 0;       // bytes written so far
  std::uint64_t written_back_ = 0;  // of them, the ones the disk was asked to take
  std::string temporary_;
  int slot_;            // in the signal handler's registry, or -1
  std::string target_;  // where the file really lies (behind a symbolic link, its target)
  std::string directory_;
  FileName name_;
  bool finished_ = false;
};

// Written as it stands for the site folder: no temporary of its own, no sync (the folder syncs
// them all at once before it renames them).
class PosixStagedFile : public OutputFile {
 public:
  PosixStagedFile(int fd, std::string host) : fd_(fd), name_{host, std::move(host)} {}
  ~PosixStagedFile() override {
    if (fd_ < 0) return;
    ::close(fd_);
    ::unlink(name_.host.c_str());
  }
  PosixStagedFile(const PosixStagedFile&) = delete;
  PosixStagedFile& operator=(const PosixStagedFile&) = delete;

  void write(std::string_view bytes) override { write_all(fd_, bytes, name_); }
  void close() override {
    if (fd_ < 0) return;
#ifdef __linux__
    // The disk starts on the file now, so the one sync of them all finds little left to do.
    ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 && errno != EINTR) {
      const int err = errno;
      ::unlink(name_.host.c_str());
      throw_errno(err, name_);
    }
  }
  const FileName& name() const override { return name_; }

 private:
  int fd_;
  FileName name_;
};

// Appends go through a buffer of its own (a spill is written in small pieces); a read writes
// out what the buffer holds first.
class PosixScratchFile : public ScratchFile {
 public:
  PosixScratchFile(int fd, std::string directory)
      : fd_(fd), name_{directory, std::move(directory)} {}
  ~PosixScratchFile() override { ::close(fd_); }
  PosixScratchFile(const PosixScratchFile&) = delete;
  PosixScratchFile& operator=(const PosixScratchFile&) = delete;

  void write(std::string_view bytes) override {
    if (pending_.size() + bytes.size() > kBuffer) flush();
    if (bytes.size() >= kBuffer) {
      write_all(fd_, bytes, name_);
      written_ += bytes.size();
      return;
    }
    pending_.append(bytes);
  }
  std::size_t read_at(std::uint64_t offset, char* buffer, std::size_t n) override {
    flush();
    std::size_t total = 0;
    while (total < n) {
      const ssize_t got =
          ::pread(fd_, buffer + total, n - total, static_cast<off_t>(offset + total));
      if (got < 0) {
        if (errno == EINTR) continue;
        throw_errno(errno, name_);
      }
      if (got == 0) break;
      total += static_cast<std::size_t>(got);
    }
    return total;
  }
  std::uint64_t size() const override { return written_ + pending_.size(); }

 private:
  static constexpr std::size_t kBuffer = 64 * 1024;

  void flush() {
    if (pending_.empty()) return;
    write_all(fd_, pending_, name_);
    written_ += pending_.size();
    pending_.clear();
  }

  int fd_;
  FileName name_;  // the directory it lies in: it has no name of its own
  std::uint64_t written_ = 0;
  std::string pending_;
};

}  // namespace

[[noreturn]] void throw_errno(int err, const FileName& name) {
  int number = error_number_from_errno(err);
  std::string reason = error_text(number);
  // The errno text says more than "Device I/O error" when nothing better maps.
  if (number == kDeviceIoError) reason += std::string(" (") + std::strerror(err) + ")";
  throw RunError(number, std::move(reason), name.dos, name.host);
}

[[noreturn]] void throw_errno(int err, std::string_view dos, const std::string& host) {
  throw_errno(err, FileName{std::string(dos), host});
}

[[noreturn]] void throw_directory(std::string_view dos, const std::string& host) {
  throw RunError(kPathFileAccessError, error_text(kPathFileAccessError) + " (a directory)",
                 std::string(dos), host);
}

RunError ambiguous(const std::vector<std::string>& matches, std::string_view dos,
                   const std::string& host) {
  std::string reason = "Ambiguous name (";
  for (std::size_t i = 0; i < matches.size(); ++i) {
    if (i > 0) reason += i + 1 == matches.size() ? " and " : ", ";
    reason += matches[i];
  }
  reason += " all match it)";
  return RunError(kPathFileAccessError, std::move(reason), std::string(dos), host);
}

void require_regular(const struct stat& status, std::string_view dos, const std::string& host) {
  if (S_ISDIR(status.st_mode)) throw_directory(dos, host);
  if (!S_ISREG(status.st_mode)) throw_not_a_file(dos, host);
}

std::string child(const std::string& directory, std::string_view name) {
  if (directory == ".") return std::string(name);
  std::string path = directory;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

std::unique_ptr<InputFile> input_file(int fd, FileName name) {
  return std::make_unique<PosixInputFile>(fd, std::move(name));
}

ReplacementPlace replacement_place(const Entry& entry) {
  const std::string& host = entry.host;
  ReplacementPlace place{host, entry.directory, {}};
  // A file kept behind a symbolic link is replaced where it really lies, and the link stays.
  struct stat link_status {};
  if (entry.found && ::lstat(host.c_str(), &link_status) == 0 && S_ISLNK(link_status.st_mode)) {
    if (char* real = ::realpath(host.c_str(), nullptr)) {
      place.target = real;
      std::free(real);
      const std::size_t slash = place.target.rfind('/');
      place.directory = slash == 0 ? "/" : place.target.substr(0, slash);
    }
  }
  place.temporary =
      child(place.directory, temporary_name(place.target.substr(place.target.rfind('/') + 1)));
  return place;
}

bool remove_left_over(const std::string& temporary, std::string_view dos) {
  struct stat status {};
  if (::lstat(temporary.c_str(), &status) != 0) {
    if (errno == ENOENT) return true;
    throw_errno(errno, dos, temporary);
  }
  if (!S_ISREG(status.st_mode)) return false;
  if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) throw_errno(errno, dos, temporary);
  return true;
}

std::unique_ptr<OutputFile> staged_file(int fd, std::string host) {
  return std::make_unique<PosixStagedFile>(fd, std::move(host));
}

std::unique_ptr<ScratchFile> scratch_file(const std::string& host_dir, bool nameless) {
#ifdef O_TMPFILE
  if (nameless) {
    int fd = ::open(host_dir.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
    if (fd >= 0) return std::make_unique<PosixScratchFile>(fd, host_dir);
    // A file system without unnamed files says so in one of these; anything else is an error.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      throw_errno(errno, host_dir, host_dir);
    }
  }
#else
  (void)nameless;
#endif
  static std::atomic<unsigned> counter{0};
  for (;;) {
    const std::string path =
        child(host_dir, ".scratch-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    const int made = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (made < 0) {
      if (errno == EEXIST) continue;
      throw_errno(errno, host_dir, path);
    }
    ::unlink(path.c_str());
    return std::make_unique<PosixScratchFile>(made, host_dir);
  }
}

std::unique_ptr<OutputFile> replacement_file(const Entry& entry, std::string_view dos_path,
                                             std::function<void()> changed) {
  // Renaming over a device or a FIFO would put a file in its place: nothing is written then.
  if (entry.found) require_regular(entry.status, dos_path, entry.host);
  // A file the sysop made read-only stays as it is, as it would for a write in place.
  if (entry.found && ::access(entry.host.c_str(), W_OK) != 0)
    throw_errno(errno, dos_path, entry.host);
  FileName name{std::string(dos_path), entry.host};
  ReplacementPlace place = replacement_place(entry);

  // Two outputs of one run that are one file would share the temporary, and the second
  // would remove the first's: the run plan refuses them, and so does this last line.
  if (temporary_registered(place.temporary)) {
    throw RunError(
        kFileAlreadyExists,
        error_text(kFileAlreadyExists) + " (another output of this run is written there)", name.dos,
        name.host);
  }
  // The directory changes from here on: its temporary comes and goes.
  changed();
  // One left by a killed run is removed first rather than opened: a link or a second name
  // planted under the temporary's name could otherwise have the run truncate another file.
  if (!remove_left_over(place.temporary, dos_path)) {
    throw RunError(kPathFileAccessError,
                   error_text(kPathFileAccessError) + " (not a file where its temporary goes)",
                   name.dos, place.temporary);
  }

  // Registered before it exists, so that no moment is left in which a signal would leave it.
  const int slot = register_temporary(place.temporary);
  const int fd =
      ::open(place.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int err = errno;
    clear_temporary(slot);
    throw_errno(err, name);
  }
  auto file =
      std::make_unique<PosixReplacementFile>(fd, place.temporary, slot, std::move(place.target),
                                             std::move(place.directory), name, std::move(changed));
  if (entry.found) {
    // The new file keeps the old one's owner and group where the file system lets it (an
    // unprivileged run may give a file away to nobody, and a FAT or SMB mount holds no
    // owners), then its permission bits: in this order, as a change of owner clears the
    // set-user and set-group bits.
    if (::fchown(fd, entry.status.st_uid, entry.status.st_gid) != 0 && errno != EPERM &&
        errno != EINVAL && errno != EOPNOTSUPP && errno != ENOSYS) {
      throw_errno(errno, name);  // the destroyed replacement takes its temporary with it
    }
    (void)::fchmod(fd, entry.status.st_mode & 07777);
  }
  return file;
}

}  // namespace tovask::posix
