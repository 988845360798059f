// Windows hands DOS paths to the system as they are: windows_files.cc.

#include "system/posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "system/cp437.h"
#include "system/dos_path.h"
#include "system/interrupt_cleanup.h"
#include "system/run_error.h"

namespace tovask {

namespace {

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

[[noreturn]] void throw_not_a_file(std::string_view dos, const std::string& host) {
  throw RunError(kPathFileAccessError, error_text(kPathFileAccessError) + " (not a file)",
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

// Where a file is meant, a directory or anything else (a FIFO, a device, a socket) is error 75.
void require_regular(const struct stat& status, std::string_view dos, const std::string& host) {
  if (S_ISDIR(status.st_mode)) throw_directory(dos, host);
  if (!S_ISREG(status.st_mode)) throw_not_a_file(dos, host);
}

// The one name of the temporary that replaces `base` in its directory: a run that is killed
// leaves at most this one behind, and the next run takes it over.
std::string temporary_name(std::string_view base) {
  return "." + std::string(base) + ".tovask-tmp";
}

std::string child(const std::string& directory, std::string_view name) {
  if (directory == ".") return std::string(name);
  std::string path = directory;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

// The name in `directory` that `name` stands for, read from its listing: `name` itself when it
// is there (a dangling link included), else its one match by the case-insensitive rule; none
// when nothing matches, and two or more matches are an error naming `host`. `listing` is the
// directory already opened, or null to open it here; it is closed.
std::optional<std::string> name_in_listing(DIR* listing, const std::string& directory,
                                           std::string_view name, std::string_view dos,
                                           const std::string& host) {
  if (listing == nullptr) listing = ::opendir(directory.c_str());
  if (listing == nullptr) {
    int err = errno;
    if (err == ENOENT || err == ENOTDIR) {
      throw RunError(kPathNotFound, error_text(kPathNotFound), std::string(dos), directory);
    }
    throw_errno(err, dos, directory);
  }
  std::vector<std::string> matches;
  bool exact = false;
  while (const dirent* item = ::readdir(listing)) {
    std::string_view candidate = item->d_name;
    if (candidate == "." || candidate == "..") continue;
    if (candidate == name) exact = true;
    if (equal_ignoring_case(candidate, name)) matches.emplace_back(candidate);
  }
  ::closedir(listing);
  if (matches.empty()) return std::nullopt;
  if (!exact && matches.size() > 1) {
    std::sort(matches.begin(), matches.end());
    throw ambiguous(matches, dos, host);
  }
  return exact ? std::string(name) : matches.front();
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

// Where a replacement is written and what it takes the place of.
struct ReplacementPlace {
  std::string target;     // where the file really lies (behind a symbolic link, its target)
  std::string directory;  // the directory that holds the target, and the temporary beside it
  std::string temporary;
};

ReplacementPlace replacement_place(const std::string& host, const std::string& directory,
                                   bool found) {
  ReplacementPlace place{host, directory, {}};
  // A file kept behind a symbolic link is replaced where it really lies, and the link stays.
  struct stat link_status {};
  if (found && ::lstat(host.c_str(), &link_status) == 0 && S_ISLNK(link_status.st_mode)) {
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

// Removes the temporary a killed run left at `temporary`, if any. False when something else
// than a file is there: only a file of that name can be one the run left.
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

}  // namespace

EnvironmentLookup real_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

struct PosixFileSystem::Resolved {
  std::string directory;  // the host directory that holds it
  std::string host;       // the host path of the entry (the name as formed when it is absent)
  bool found = false;
  // Of what the path leads to, links followed; valid when found. Where the caller asked only
  // whether it is a file or a directory, st_mode alone may be set.
  struct stat status {};
};

// The listings of the directories this file system has read, by host path: each is read once
// and answers every later look-up of a name in it, until the next change of any directory.
struct PosixFileSystem::NameCache {
  struct Entry {
    std::string_view name;
    unsigned char type = DT_UNKNOWN;  // as the listing tells it (DT_REG, DT_DIR, DT_LNK, ...)
  };
  struct Match {
    std::size_t count = 0;       // names equal to the one looked up but for case
    std::optional<Entry> exact;  // the one spelt as looked up
    std::optional<Entry> first;  // the first match in listing order
  };

  class Directory {
   public:
    // The names of `path`; false where it cannot be listed.
    bool read(const std::string& path, std::vector<char>& buffer);

    Match find(std::string_view name) const {
      Match match;
      const auto consider = [&](std::uint32_t at) {
        const Entry entry = entry_at(at);
        if (!equal_ignoring_case(entry.name, name)) return;
        if (match.count++ == 0) match.first = entry;
        if (entry.name == name) match.exact = entry;
      };
      if (index_.empty()) {
        for (std::uint32_t at = 0; at < packed_.size(); at = next(at)) consider(at);
      } else {
        // Matches stand together in the index, which is sorted by upper-cased name; the first
        // in listing order is the one with the lowest offset.
        auto [low, high] = std::equal_range(index_.begin(), index_.end(), kProbe,
                                            [&](std::uint32_t a, std::uint32_t b) {
                                              return folded_less(key(a, name), key(b, name));
                                            });
        std::vector<std::uint32_t> found(low, high);
        std::sort(found.begin(), found.end());
        for (std::uint32_t at : found) consider(at);
      }
      return match;
    }

    std::vector<std::string> all_matching(std::string_view name) const {
      std::vector<std::string> names;
      for (std::uint32_t at = 0; at < packed_.size(); at = next(at)) {
        const Entry entry = entry_at(at);
        if (equal_ignoring_case(entry.name, name)) names.emplace_back(entry.name);
      }
      return names;
    }

   private:
    // A directory this large gets an index; a small one is searched from end to end.
    static constexpr std::size_t kIndexFrom = 64;
    static constexpr std::uint32_t kProbe = 0xffffffff;  // stands for the name looked up

    void add(std::string_view name, unsigned char type) {
      packed_.push_back(static_cast<char>(type));
      packed_.push_back(static_cast<char>(name.size()));
      packed_.append(name);
      ++count_;
    }
    Entry entry_at(std::uint32_t at) const {
      const auto length = static_cast<unsigned char>(packed_[at + 1]);
      return Entry{std::string_view(packed_).substr(at + 2, length),
                   static_cast<unsigned char>(packed_[at])};
    }
    std::uint32_t next(std::uint32_t at) const {
      return at + 2 + static_cast<unsigned char>(packed_[at + 1]);
    }
    std::string_view key(std::uint32_t at, std::string_view probe) const {
      return at == kProbe ? probe : entry_at(at).name;
    }
    static bool folded_less(std::string_view a, std::string_view b) {
      const std::size_t n = std::min(a.size(), b.size());
      for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(to_upper_cp437(a[i]));
        const auto y = static_cast<unsigned char>(to_upper_cp437(b[i]));
        if (x != y) return x < y;
      }
      return a.size() < b.size();
    }

    // Each name as its type byte, its length byte and its bytes (a name has at most 255).
    std::string packed_;
    std::size_t count_ = 0;
    std::vector<std::uint32_t> index_;  // offsets into packed_, by upper-cased name

   public:
    bool on_the_way = false;  // a look-up has gone on below a name in it
  };

  // The listing of `path`, read now if it is not kept; none where it cannot be read.
  // `on_the_way`: the look-up continues below the name (a directory on the way, like the
  // volume and topic directories many areas share). A listing only ever asked for a last name
  // (an area's own directory) is one of the last few kept, so that memory does not grow with
  // the number of areas.
  const Directory* listing(const std::string& path, bool on_the_way) {
    auto found = directories.find(path);
    if (found == directories.end()) {
      Directory directory;
      if (!directory.read(path, buffer)) return nullptr;
      found = directories.emplace(path, std::move(directory)).first;
      last_names.push_back(path);
      if (last_names.size() > kLastNameListings) {
        const auto oldest = directories.find(last_names.front());
        if (oldest != directories.end() && !oldest->second.on_the_way) directories.erase(oldest);
        last_names.pop_front();
      }
    }
    if (on_the_way) found->second.on_the_way = true;
    return &found->second;
  }
  void clear() {
    directories.clear();
    last_names.clear();
  }

  static constexpr std::size_t kLastNameListings = 16;
  std::deque<std::string> last_names;  // the listings read most recently, oldest first
  bool keep = false;  // listings are kept (during a run); else every look-up reads afresh
  std::unordered_map<std::string, Directory> directories;
  std::vector<char> buffer;  // for the directory reads
};

bool PosixFileSystem::NameCache::Directory::read(const std::string& path,
                                                 std::vector<char>& buffer) {
#if defined(__linux__)
  // The directory's records straight from the kernel: opendir() would add a status call.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  if (buffer.empty()) buffer.resize(64 * 1024);
  for (;;) {
    const long n = ::syscall(SYS_getdents64, fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    // Each record: inode (8 bytes), offset (8), record length (2), type (1), the name and a 0.
    for (long at = 0; at < n;) {
      const char* record = buffer.data() + at;
      std::uint16_t length = 0;
      std::memcpy(&length, record + 16, sizeof length);
      const std::string_view name(record + 19);
      if (name != "." && name != "..") add(name, static_cast<unsigned char>(record[18]));
      at += length;
    }
  }
  ::close(fd);
#else
  (void)buffer;
  DIR* listing = ::opendir(path.c_str());
  if (listing == nullptr) return false;
  errno = 0;
  while (const dirent* item = ::readdir(listing)) {
    const std::string_view name = item->d_name;
    if (name != "." && name != "..") add(name, item->d_type);
  }
  const bool failed = errno != 0;
  ::closedir(listing);
  if (failed) return false;
#endif
  if (count_ >= kIndexFrom) {
    for (std::uint32_t at = 0; at < packed_.size(); at = next(at)) index_.push_back(at);
    std::sort(index_.begin(), index_.end(), [&](std::uint32_t a, std::uint32_t b) {
      return folded_less(entry_at(a).name, entry_at(b).name);
    });
  }
  return true;
}

std::shared_ptr<PosixFileSystem::NameCache>& PosixFileSystem::names() {
  if (!names_) names_ = std::make_shared<NameCache>();
  return names_;
}

PosixFileSystem::PosixFileSystem(std::string current_directory, EnvironmentLookup environment)
    : current_directory_(current_directory.empty() ? "." : std::move(current_directory)),
      environment_(std::move(environment)) {}

PosixFileSystem::PosixFileSystem(std::string current_directory, DriveMap drives)
    : PosixFileSystem(std::move(current_directory),
                      [](std::string_view) { return std::optional<std::string>(); }) {
  drives_ = std::move(drives);
}

std::string PosixFileSystem::base_directory(std::optional<char> drive, std::string_view dos) {
  if (!drive) return current_directory_;
  if (drives_) {
    const auto mapped = drives_->directories.find(*drive);
    if (mapped == drives_->directories.end()) {
      throw RunError(kDeviceUnavailable,
                     std::string("Drive ") + *drive + ": is not mapped (not in [drives] of " +
                         drives_->source + ")",
                     std::string(dos));
    }
    return mapped->second;
  }
  std::string variable = std::string("TOVASK_DRIVE_") + *drive;
  std::optional<std::string> value = environment_(variable);
  if (!value || value->empty()) {
    throw RunError(kDeviceUnavailable,
                   std::string("Drive ") + *drive + ": is not mapped (set " + variable + ")",
                   std::string(dos));
  }
  return *value;
}

PosixFileSystem::Resolved PosixFileSystem::resolve_afresh(std::string_view dos) {
  DosPath path = parse_dos_path(dos);
  std::string directory = base_directory(path.drive, dos);

  // `opened`: the listing of `directory`, already open because the name as formed is known
  // not to be there.
  auto find = [&](const std::string& name, DIR* opened = nullptr) {
    Resolved entry;
    entry.directory = directory;
    entry.host = child(directory, name);
    if (opened == nullptr) {
      if (::stat(entry.host.c_str(), &entry.status) == 0) {
        entry.found = true;
        return entry;
      }
      if (errno != ENOENT) throw_errno(errno, dos, entry.host);
    }
    if (name == "." || name == "..") {
      if (opened != nullptr) ::closedir(opened);
      return entry;
    }

    const std::optional<std::string> match =
        name_in_listing(opened, directory, name, dos, entry.host);
    if (!match) return entry;
    entry.host = child(directory, *match);
    if (::stat(entry.host.c_str(), &entry.status) == 0) {
      entry.found = true;
    } else if (errno != ENOENT) {
      throw_errno(errno, dos, entry.host);
    }
    return entry;
  };

  // Where every name is there exactly as formed, the walk below takes the exact name at each
  // step and ends at the same host path, so one lookup of the whole path stands for it; where
  // only the last name differs, opening its directory stands for the steps before it.
  // Anything else (a name in another case on the way, an error) takes the walk, which tells
  // what went wrong where.
  {
    std::string parent = directory;
    for (std::size_t i = 0; i + 1 < path.names.size(); ++i) parent = child(parent, path.names[i]);
    Resolved whole;
    whole.directory = parent;
    whole.host = child(parent, path.names.back());
    if (::stat(whole.host.c_str(), &whole.status) == 0) {
      whole.found = true;
      return whole;
    }
    // A directory that opens for listing is there and is a directory.
    if (errno == ENOENT) {
      if (DIR* listing = ::opendir(parent.c_str())) {
        directory = std::move(parent);
        return find(path.names.back(), listing);
      }
    }
  }

  for (std::size_t i = 0; i + 1 < path.names.size(); ++i) {
    Resolved step = find(path.names[i]);
    if (!step.found) {
      throw RunError(kPathNotFound, error_text(kPathNotFound), std::string(dos), step.host);
    }
    if (!S_ISDIR(step.status.st_mode)) {
      throw RunError(kPathNotFound, error_text(kPathNotFound) + " (not a directory)",
                     std::string(dos), step.host);
    }
    directory = step.host;
  }
  return find(path.names.back());
}

PosixFileSystem::Resolved PosixFileSystem::resolve(std::string_view dos, bool need_status) {
  if (!names()->keep) return resolve_afresh(dos);
  DosPath path = parse_dos_path(dos);
  std::string directory = base_directory(path.drive, dos);

  // `name` in `directory`: answered by the directory's listing (made once and kept), or,
  // where the directory cannot be listed, by a stat of the name as formed and then a listing.
  // `status`: the caller needs the whole status, not only whether it is a file or a directory.
  auto find = [&](const std::string& name, bool status, bool last) {
    Resolved entry;
    entry.directory = directory;
    entry.host = child(directory, name);
    if (name == "." || name == "..") {
      if (::stat(entry.host.c_str(), &entry.status) == 0) {
        entry.found = true;
      } else if (errno != ENOENT) {
        throw_errno(errno, dos, entry.host);
      }
      return entry;
    }
    if (const NameCache::Directory* listing = names()->listing(directory, !last)) {
      const NameCache::Match match = listing->find(name);
      if (match.count == 0) return entry;
      if (!match.exact && match.count > 1) {
        std::vector<std::string> matches = listing->all_matching(name);
        std::sort(matches.begin(), matches.end());
        throw ambiguous(matches, dos, entry.host);
      }
      const NameCache::Entry& chosen = match.exact ? *match.exact : *match.first;
      entry.host = child(directory, chosen.name);
      // The listing tells a file or a directory from anything else without a look at it.
      if (!status && (chosen.type == DT_REG || chosen.type == DT_DIR)) {
        entry.found = true;
        entry.status.st_mode = chosen.type == DT_REG ? S_IFREG : S_IFDIR;
        return entry;
      }
      if (::stat(entry.host.c_str(), &entry.status) == 0) {
        entry.found = true;
      } else if (errno != ENOENT) {
        throw_errno(errno, dos, entry.host);
      }
      return entry;
    }

    // A directory that cannot be listed (no read permission, gone, not a directory).
    if (::stat(entry.host.c_str(), &entry.status) == 0) {
      entry.found = true;
      return entry;
    }
    if (errno != ENOENT) throw_errno(errno, dos, entry.host);
    const std::optional<std::string> match =
        name_in_listing(nullptr, directory, name, dos, entry.host);
    if (!match) return entry;
    entry.host = child(directory, *match);
    if (::stat(entry.host.c_str(), &entry.status) == 0) {
      entry.found = true;
    } else if (errno != ENOENT) {
      throw_errno(errno, dos, entry.host);
    }
    return entry;
  };

  for (std::size_t i = 0; i + 1 < path.names.size(); ++i) {
    Resolved step = find(path.names[i], false, false);
    if (!step.found) {
      throw RunError(kPathNotFound, error_text(kPathNotFound), std::string(dos), step.host);
    }
    if (!S_ISDIR(step.status.st_mode)) {
      throw RunError(kPathNotFound, error_text(kPathNotFound) + " (not a directory)",
                     std::string(dos), step.host);
    }
    directory = step.host;
  }
  return find(path.names.back(), need_status, true);
}

std::unique_ptr<InputFile> PosixFileSystem::open_read(std::string_view dos_path) {
  Resolved entry = resolve(dos_path, false);
  if (!entry.found) {
    throw RunError(kFileNotFound, error_text(kFileNotFound), std::string(dos_path), entry.host);
  }
  // A device or a pipe where a file is expected would be read without end (/dev/zero) or
  // would wait for a writer: only a regular file is read.
  require_regular(entry.status, dos_path, entry.host);
  int fd = ::open(entry.host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw_errno(errno, dos_path, entry.host);
  return std::make_unique<PosixInputFile>(fd, FileName{std::string(dos_path), entry.host});
}

std::unique_ptr<InputFile> PosixFileSystem::open_lock_file(std::string_view dos_path) {
  Resolved entry = resolve(dos_path, false);
  if (entry.found) require_regular(entry.status, dos_path, entry.host);
  if (!entry.found) names()->clear();  // the name is new in its directory
  // Made where it is missing, opened as it is where it is there: never emptied or replaced.
  int fd = ::open(entry.host.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) throw_errno(errno, dos_path, entry.host);
  return std::make_unique<PosixInputFile>(fd, FileName{std::string(dos_path), entry.host});
}

std::unique_ptr<OutputFile> PosixFileSystem::create_replacement(std::string_view dos_path) {
  return replace(resolve(dos_path), dos_path);
}

std::unique_ptr<OutputFile> PosixFileSystem::create_host_replacement(std::string_view host_path) {
  return replace(resolve_host(host_path), host_path);
}

std::unique_ptr<OutputFile> PosixFileSystem::replace(const Resolved& entry,
                                                     std::string_view dos_path) {
  // Renaming over a device or a FIFO would put a file in its place: nothing is written then.
  if (entry.found) require_regular(entry.status, dos_path, entry.host);
  // A file the sysop made read-only stays as it is, as it would for a write in place.
  if (entry.found && ::access(entry.host.c_str(), W_OK) != 0)
    throw_errno(errno, dos_path, entry.host);
  FileName name{std::string(dos_path), entry.host};
  ReplacementPlace place = replacement_place(entry.host, entry.directory, entry.found);

  // Two outputs of one run that are one file would share the temporary, and the second
  // would remove the first's: the run plan refuses them, and so does this last line.
  if (temporary_registered(place.temporary)) {
    throw RunError(
        kFileAlreadyExists,
        error_text(kFileAlreadyExists) + " (another output of this run is written there)", name.dos,
        name.host);
  }
  // The directory changes from here on: its temporary comes and goes.
  names()->clear();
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
  auto file = std::make_unique<PosixReplacementFile>(
      fd, place.temporary, slot, std::move(place.target), std::move(place.directory), name,
      [names = names()] { names->clear(); });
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

void PosixFileSystem::remove_stale_temporary(std::string_view dos_path) {
  Resolved entry;
  try {
    entry = resolve(dos_path);
  } catch (const RunError& error) {
    // No directory there: no temporary either.
    if (error.number() == kPathNotFound) return;
    throw;
  }
  // Something else under that name stays; create_replacement reports it.
  names()->clear();
  (void)remove_left_over(replacement_place(entry.host, entry.directory, entry.found).temporary,
                         dos_path);
}

bool PosixFileSystem::exists(std::string_view dos_path) {
  try {
    Resolved entry = resolve(dos_path, false);
    return entry.found && !S_ISDIR(entry.status.st_mode);
  } catch (const RunError& error) {
    if (error.number() == kPathNotFound) return false;
    throw;
  }
}

std::uint64_t PosixFileSystem::file_size(std::string_view dos_path) {
  Resolved entry = resolve(dos_path);
  if (!entry.found) {
    throw RunError(kFileNotFound, error_text(kFileNotFound), std::string(dos_path), entry.host);
  }
  // A FIFO or a device has no size to speak of; taken for an empty file it would be removed.
  require_regular(entry.status, dos_path, entry.host);
  return static_cast<std::uint64_t>(entry.status.st_size);
}

void PosixFileSystem::remove_file(std::string_view dos_path) {
  Resolved entry = resolve(dos_path);
  if (!entry.found) {
    throw RunError(kFileNotFound, error_text(kFileNotFound), std::string(dos_path), entry.host);
  }
  if (S_ISDIR(entry.status.st_mode)) throw_directory(dos_path, entry.host);
  names()->clear();
  if (::unlink(entry.host.c_str()) != 0) throw_errno(errno, dos_path, entry.host);
  run_file_removed(dos_path);
}

std::string PosixFileSystem::host_path(std::string_view dos_path) {
  return resolve(dos_path, false).host;
}

void PosixFileSystem::keep_directory_listings(bool keep) {
  names()->clear();
  names()->keep = keep;
}

FileStamp PosixFileSystem::stamp(std::string_view dos_path) { return stamp_of(resolve(dos_path)); }

FileStamp PosixFileSystem::host_stamp(std::string_view host_path) {
  return stamp_of(resolve_host(host_path));
}

FileStamp PosixFileSystem::stamp_of(const Resolved& entry) {
  FileStamp stamp;
  stamp.host = entry.host;
  stamp.exists = entry.found;
  stamp.regular = entry.found && S_ISREG(entry.status.st_mode);
  // Where the replacement's temporary goes: beside the file a link leads to.
  const ReplacementPlace place = replacement_place(entry.host, entry.directory, entry.found);
  stamp.directory_writable = ::access(place.directory.c_str(), W_OK | X_OK) == 0;
  stamp.target_name = place.target.substr(place.target.rfind('/') + 1);
  struct stat directory {};
  if (::stat(entry.directory.c_str(), &directory) == 0) {
    stamp.directory_device = static_cast<std::uint64_t>(directory.st_dev);
    stamp.directory_inode = static_cast<std::uint64_t>(directory.st_ino);
    stamp.name = entry.host.substr(entry.host.rfind('/') + 1);
  }
  stamp.writable = entry.found && ::access(entry.host.c_str(), W_OK) == 0;
  if (entry.found) {
    stamp.device = static_cast<std::uint64_t>(entry.status.st_dev);
    stamp.inode = static_cast<std::uint64_t>(entry.status.st_ino);
    stamp.size = static_cast<std::uint64_t>(entry.status.st_size);
    stamp.links = static_cast<std::uint64_t>(entry.status.st_nlink);
    stamp.behind_link = place.target != entry.host;
    stamp.modified_ns = static_cast<std::int64_t>(entry.status.st_mtim.tv_sec) * 1'000'000'000 +
                        entry.status.st_mtim.tv_nsec;
  }
  return stamp;
}

PosixFileSystem::Resolved PosixFileSystem::resolve_host(std::string_view host_path) {
  Resolved entry;
  const std::string path(host_path);
  const FileName name{path, path};
  if (path.empty() || path.back() == '/') {
    throw RunError(kBadFileName, error_text(kBadFileName) + " (no file name)", path, path);
  }
  entry.host = path.front() == '/' ? path : child(current_directory_, path);
  const std::size_t slash = entry.host.rfind('/');
  entry.directory = slash == std::string::npos ? current_directory_
                    : slash == 0               ? std::string("/")
                                               : entry.host.substr(0, slash);
  if (::stat(entry.host.c_str(), &entry.status) == 0) {
    entry.found = true;
  } else if (errno == ENOENT) {
    struct stat directory {};
    if (::stat(entry.directory.c_str(), &directory) != 0 || !S_ISDIR(directory.st_mode)) {
      throw RunError(kPathNotFound, error_text(kPathNotFound), path, entry.directory);
    }
  } else if (errno == ENOTDIR) {
    throw RunError(kPathNotFound, error_text(kPathNotFound) + " (not a directory)", path,
                   entry.host);
  } else {
    throw_errno(errno, name);
  }
  return entry;
}

void PosixFileSystem::remove_stale_host_temporary(std::string_view host_path) {
  Resolved entry;
  try {
    entry = resolve_host(host_path);
  } catch (const RunError& error) {
    if (error.number() == kPathNotFound) return;
    throw;
  }
  names()->clear();
  (void)remove_left_over(replacement_place(entry.host, entry.directory, entry.found).temporary,
                         host_path);
}

}  // namespace tovask
