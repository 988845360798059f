// Windows hands DOS paths to the system as they are: windows_files.cc. The open files are in
// posix_file_handles.cc, the listings kept during a run in posix_directory_cache.cc.

#include "system/posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "system/cp437.h"
#include "system/dos_path.h"
#include "system/interrupt_cleanup.h"
#include "system/posix_directory_cache.h"
#include "system/posix_file_handles.h"
#include "system/run_error.h"

namespace tovask {

using posix::ambiguous;
using posix::child;
using posix::DirectoryListings;
using posix::Entry;
using posix::input_file;
using posix::remove_left_over;
using posix::replacement_file;
using posix::replacement_place;
using posix::ReplacementPlace;
using posix::require_regular;
using posix::throw_directory;
using posix::throw_errno;

namespace {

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

// How a name is looked up in a directory on the walk down a path (walk() below).
class NameLookup {
 public:
  virtual ~NameLookup() = default;
  // The whole path, `names` below `base`, at once where that stands for the walk; none where
  // the walk is to be taken.
  virtual std::optional<Entry> whole_path(const std::string& base,
                                          const std::vector<std::string>& names,
                                          std::string_view dos) {
    (void)base;
    (void)names;
    (void)dos;
    return std::nullopt;
  }
  // `name` in `directory`. `status`: the caller needs the whole status of what is there, not
  // only whether it is a file or a directory. `last`: the path's last name (else the walk goes
  // on below it).
  virtual Entry find(const std::string& directory, const std::string& name, bool status, bool last,
                     std::string_view dos) = 0;
};

// Without kept listings: a stat of the name as formed, and where nothing is there, the
// directory's listing.
class FreshLookup : public NameLookup {
 public:
  // Where every name is there exactly as formed, the walk takes the exact name at each step
  // and ends at the same host path, so one lookup of the whole path stands for it; where only
  // the last name differs, opening its directory stands for the steps before it. Anything
  // else (a name in another case on the way, an error) takes the walk, which tells what went
  // wrong where.
  std::optional<Entry> whole_path(const std::string& base, const std::vector<std::string>& names,
                                  std::string_view dos) override {
    std::string parent = base;
    for (std::size_t i = 0; i + 1 < names.size(); ++i) parent = child(parent, names[i]);
    Entry whole;
    whole.directory = parent;
    whole.host = child(parent, names.back());
    if (::stat(whole.host.c_str(), &whole.status) == 0) {
      whole.found = true;
      return whole;
    }
    // A directory that opens for listing is there and is a directory.
    if (errno == ENOENT) {
      if (DIR* listing = ::opendir(parent.c_str()))
        return find_in(parent, names.back(), dos, listing);
    }
    return std::nullopt;
  }

  Entry find(const std::string& directory, const std::string& name, bool status, bool last,
             std::string_view dos) override {
    (void)status;  // a stat tells all there is
    (void)last;
    return find_in(directory, name, dos, nullptr);
  }

 private:
  // `opened`: the listing of `directory`, already open because the name as formed is known
  // not to be there.
  static Entry find_in(const std::string& directory, const std::string& name, std::string_view dos,
                       DIR* opened) {
    Entry entry;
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
  }
};

// With kept listings: the directory's listing (made once and kept) answers, and a name it
// shows as a file or a directory is not looked at unless its status is needed. "." and "..",
// and the names of a directory that cannot be listed (no read permission, gone, not a
// directory), are looked up afresh.
class ListedLookup : public NameLookup {
 public:
  explicit ListedLookup(DirectoryListings& listings) : listings_(listings) {}

  Entry find(const std::string& directory, const std::string& name, bool status, bool last,
             std::string_view dos) override {
    const DirectoryListings::Directory* listing =
        name == "." || name == ".." ? nullptr : listings_.listing(directory, !last);
    if (listing == nullptr) return fresh_.find(directory, name, status, last, dos);
    Entry entry;
    entry.directory = directory;
    entry.host = child(directory, name);
    const DirectoryListings::Match match = listing->find(name);
    if (match.count == 0) return entry;
    if (!match.exact && match.count > 1) {
      std::vector<std::string> matches = listing->all_matching(name);
      std::sort(matches.begin(), matches.end());
      throw ambiguous(matches, dos, entry.host);
    }
    const DirectoryListings::Entry& chosen = match.exact ? *match.exact : *match.first;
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

 private:
  DirectoryListings& listings_;
  FreshLookup fresh_;
};

// The walk down `path` from `directory`, each name looked up by `lookup`: every name but the
// last must lead to a directory.
Entry walk(std::string directory, const DosPath& path, std::string_view dos, NameLookup& lookup,
           bool need_status) {
  if (std::optional<Entry> whole = lookup.whole_path(directory, path.names, dos)) return *whole;
  for (std::size_t i = 0; i + 1 < path.names.size(); ++i) {
    Entry step = lookup.find(directory, path.names[i], false, false, dos);
    if (!step.found) {
      throw RunError(kPathNotFound, error_text(kPathNotFound), std::string(dos), step.host);
    }
    if (!S_ISDIR(step.status.st_mode)) {
      throw RunError(kPathNotFound, error_text(kPathNotFound) + " (not a directory)",
                     std::string(dos), step.host);
    }
    directory = step.host;
  }
  return lookup.find(directory, path.names.back(), need_status, true, dos);
}

}  // namespace

EnvironmentLookup real_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

std::shared_ptr<DirectoryListings>& PosixFileSystem::names() {
  if (!names_) names_ = std::make_shared<DirectoryListings>();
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

Entry PosixFileSystem::resolve(std::string_view dos, bool need_status) {
  const DosPath path = parse_dos_path(dos);
  std::string base = base_directory(path.drive, dos);
  if (!names()->keep) {
    FreshLookup fresh;
    return walk(std::move(base), path, dos, fresh, need_status);
  }
  ListedLookup listed(*names());
  return walk(std::move(base), path, dos, listed, need_status);
}

std::unique_ptr<InputFile> PosixFileSystem::open_read(std::string_view dos_path) {
  Entry entry = resolve(dos_path, false);
  if (!entry.found) {
    throw RunError(kFileNotFound, error_text(kFileNotFound), std::string(dos_path), entry.host);
  }
  // A device or a pipe where a file is expected would be read without end (/dev/zero) or
  // would wait for a writer: only a regular file is read.
  require_regular(entry.status, dos_path, entry.host);
  int fd = ::open(entry.host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw_errno(errno, dos_path, entry.host);
  return input_file(fd, FileName{std::string(dos_path), entry.host});
}

std::unique_ptr<InputFile> PosixFileSystem::open_lock_file(std::string_view dos_path) {
  Entry entry = resolve(dos_path, false);
  if (entry.found) require_regular(entry.status, dos_path, entry.host);
  if (!entry.found) names()->clear();  // the name is new in its directory
  // Made where it is missing, opened as it is where it is there: never emptied or replaced.
  int fd = ::open(entry.host.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) throw_errno(errno, dos_path, entry.host);
  return input_file(fd, FileName{std::string(dos_path), entry.host});
}

std::unique_ptr<OutputFile> PosixFileSystem::create_replacement(std::string_view dos_path) {
  return replace(resolve(dos_path), dos_path);
}

std::unique_ptr<OutputFile> PosixFileSystem::create_host_replacement(std::string_view host_path) {
  return replace(resolve_host(host_path), host_path);
}

std::unique_ptr<OutputFile> PosixFileSystem::replace(const Entry& entry, std::string_view name) {
  return replacement_file(entry, name, [names = names()] { names->clear(); });
}

void PosixFileSystem::remove_stale_temporary(std::string_view dos_path) {
  remove_stale(dos_path, [&] { return resolve(dos_path); });
}

void PosixFileSystem::remove_stale_host_temporary(std::string_view host_path) {
  remove_stale(host_path, [&] { return resolve_host(host_path); });
}

void PosixFileSystem::remove_stale(std::string_view name,
                                   const std::function<posix::Entry()>& find) {
  Entry entry;
  try {
    entry = find();
  } catch (const RunError& error) {
    // No directory there: no temporary either.
    if (error.number() == kPathNotFound) return;
    throw;
  }
  // Something else under that name stays; create_replacement reports it.
  names()->clear();
  (void)remove_left_over(replacement_place(entry).temporary, name);
}

bool PosixFileSystem::exists(std::string_view dos_path) {
  try {
    Entry entry = resolve(dos_path, false);
    return entry.found && !S_ISDIR(entry.status.st_mode);
  } catch (const RunError& error) {
    if (error.number() == kPathNotFound) return false;
    throw;
  }
}

std::uint64_t PosixFileSystem::file_size(std::string_view dos_path) {
  Entry entry = resolve(dos_path);
  if (!entry.found) {
    throw RunError(kFileNotFound, error_text(kFileNotFound), std::string(dos_path), entry.host);
  }
  // A FIFO or a device has no size to speak of; taken for an empty file it would be removed.
  require_regular(entry.status, dos_path, entry.host);
  return static_cast<std::uint64_t>(entry.status.st_size);
}

void PosixFileSystem::remove_file(std::string_view dos_path) {
  Entry entry = resolve(dos_path);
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

std::vector<DirectoryName> PosixFileSystem::list_directory(std::string_view dos_path) {
  const DosPath path = parse_dos_path(dos_path);
  Entry entry;
  if (path.names.empty()) {  // a drive's own directory, or the current one
    entry.host = base_directory(path.drive, dos_path);
    entry.found = true;
    entry.status.st_mode = S_IFDIR;
  } else {
    entry = resolve(dos_path, false);
  }
  if (!entry.found || !S_ISDIR(entry.status.st_mode)) {
    throw RunError(kPathNotFound, error_text(kPathNotFound), std::string(dos_path), entry.host);
  }
  std::vector<DirectoryName> found;
  const auto add = [&](std::string_view name, unsigned char type) {
    bool directory = type == DT_DIR;
    if (type != DT_DIR && type != DT_REG) {
      // A link or a name the listing does not type: where it leads tells.
      struct stat status {};
      directory = ::stat(child(entry.host, name).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    }
    found.push_back(DirectoryName{std::string(name), directory});
  };
  if (names()->keep) {
    if (const DirectoryListings::Directory* listing = names()->listing(entry.host, false)) {
      listing->for_each([&](const DirectoryListings::Entry& item) { add(item.name, item.type); });
      return found;
    }
  }
  DIR* listing = ::opendir(entry.host.c_str());
  if (listing == nullptr) throw_errno(errno, dos_path, entry.host);
  while (const dirent* item = ::readdir(listing)) {
    const std::string_view name = item->d_name;
    if (name != "." && name != "..") add(name, item->d_type);
  }
  ::closedir(listing);
  return found;
}

FileStamp PosixFileSystem::stamp(std::string_view dos_path) { return stamp_of(resolve(dos_path)); }

FileStamp PosixFileSystem::host_stamp(std::string_view host_path) {
  return stamp_of(resolve_host(host_path));
}

FileStamp PosixFileSystem::stamp_of(const posix::Entry& entry) {
  FileStamp stamp;
  stamp.host = entry.host;
  stamp.exists = entry.found;
  stamp.regular = entry.found && S_ISREG(entry.status.st_mode);
  // Where the replacement's temporary goes: beside the file a link leads to.
  const ReplacementPlace place = replacement_place(entry);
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

namespace {

HostEntry entry_of(const struct stat& status) {
  HostEntry entry;
  if (S_ISREG(status.st_mode)) {
    entry.kind = HostEntry::Kind::file;
    entry.size = static_cast<std::uint64_t>(status.st_size);
    entry.modified_ns =
        static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
  } else {
    entry.kind = S_ISDIR(status.st_mode) ? HostEntry::Kind::directory : HostEntry::Kind::other;
  }
  return entry;
}

}  // namespace

// Each name looked at from the directory, which is walked to once.
std::vector<HostEntry> PosixFileSystem::host_entries_in(
    std::string_view host_dir, const std::vector<std::string_view>& names) {
  const std::string dir = host_call_path(host_dir);
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return FileSystem::host_entries_in(host_dir, names);
  std::vector<HostEntry> entries;
  entries.reserve(names.size());
  std::string name;
  int failed = 0;
  for (const std::string_view n : names) {
    name.assign(n);
    struct stat status {};
    if (::fstatat(fd, name.c_str(), &status, 0) == 0) {
      entries.push_back(entry_of(status));
    } else if (errno == ENOENT || errno == ENOTDIR) {
      entries.emplace_back();
    } else {
      failed = errno;
      break;
    }
  }
  ::close(fd);
  if (failed != 0) {
    const std::string path = child(dir, name);
    throw_errno(failed, path, path);
  }
  return entries;
}

HostEntry PosixFileSystem::host_entry(std::string_view host_path) {
  const std::string path = host_call_path(host_path);
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return HostEntry{};
    throw_errno(errno, path, path);
  }
  return entry_of(status);
}

void PosixFileSystem::make_host_directory(std::string_view host_path) {
  const std::string path = host_call_path(host_path);
  if (::mkdir(path.c_str(), 0777) == 0) return;
  const int err = errno;
  if (err == EEXIST) {
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return;
    throw RunError(kPathFileAccessError, error_text(kPathFileAccessError) + " (not a directory)",
                   path, path);
  }
  if (err == ENOENT || err == ENOTDIR) {
    const std::size_t slash = path.find_last_of('/', path.find_last_not_of('/'));
    const std::string parent = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    throw RunError(kPathNotFound, error_text(kPathNotFound), parent, parent);
  }
  throw_errno(err, path, path);
}

std::vector<std::string> PosixFileSystem::list_host_directory(std::string_view host_path) {
  const std::string path = host_call_path(host_path);
  std::vector<std::string> names;
  DIR* listing = ::opendir(path.c_str());
  if (listing == nullptr) {
    if (errno == ENOENT) return names;
    throw_errno(errno, path, path);
  }
  while (const dirent* item = ::readdir(listing)) {
    const std::string_view name = item->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(listing);
  return names;
}

bool PosixFileSystem::remove_host_file(std::string_view host_path) {
  const std::string path = host_call_path(host_path);
  if (::unlink(path.c_str()) == 0) return true;
  const int err = errno;
  if (err == ENOENT) return false;
  struct stat status {};
  if ((err == EISDIR || err == EPERM) && ::lstat(path.c_str(), &status) == 0 &&
      S_ISDIR(status.st_mode)) {
    throw_directory(path, path);
  }
  throw_errno(err, path, path);
}

bool PosixFileSystem::remove_empty_host_directory(std::string_view host_path) {
  const std::string path = host_call_path(host_path);
  if (::rmdir(path.c_str()) == 0) return true;
  if (errno == ENOTEMPTY || errno == EEXIST || errno == ENOENT || errno == ENOTDIR) return false;
  throw_errno(errno, path, path);
}

std::unique_ptr<OutputFile> PosixFileSystem::create_host_file(std::string_view host_path) {
  std::string path = host_call_path(host_path);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) throw_errno(errno, path, path);
  return posix::staged_file(fd, std::move(path));
}

void PosixFileSystem::rename_host_file(std::string_view from, std::string_view to) {
  const std::string source = host_call_path(from);
  const std::string target = host_call_path(to);
  if (::rename(source.c_str(), target.c_str()) != 0) throw_errno(errno, target, target);
}

void PosixFileSystem::rename_host_directory(std::string_view from, std::string_view to) {
  rename_host_file(from, to);
}

void PosixFileSystem::sync_host_files(std::string_view directory,
                                      const std::vector<std::string>& files) {
#ifdef __linux__
  // One call for them all: the file system writes what is left of every file at once, where
  // an fdatasync() each would wait for the disk once a file.
  (void)files;
  const std::string path = host_call_path(directory);
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw_errno(errno, path, path);
  if (::syncfs(fd) != 0) {
    const int err = errno;
    ::close(fd);
    throw_errno(err, path, path);
  }
  ::close(fd);
#else
  (void)directory;
  for (const std::string& file : files) {
    const std::string path = host_call_path(file);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw_errno(errno, file, file);
    if (::fsync(fd) != 0) {
      const int err = errno;
      ::close(fd);
      throw_errno(err, file, file);
    }
    ::close(fd);
  }
#endif
}

void PosixFileSystem::sync_host_directory(std::string_view host_path) {
  // The names are in place already: a failure here changes nothing the run could act on.
  const std::string path = host_call_path(host_path);
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

bool PosixFileSystem::sync_host_file_system(std::string_view directory) {
#ifdef __linux__
  // The names are in place already: a failure here changes nothing the run could act on, so
  // it is reported as done only when the call succeeded.
  const std::string path = host_call_path(directory);
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::syncfs(fd) == 0;
  ::close(fd);
  return synced;
#else
  (void)directory;
  return false;
#endif
}

std::unique_ptr<ScratchFile> PosixFileSystem::create_scratch(std::string_view host_dir) {
  return posix::scratch_file(host_call_path(host_dir));
}

std::string PosixFileSystem::host_call_path(std::string_view host_path) const {
  if (host_path.empty() || host_path.front() == '/') return std::string(host_path);
  return child(current_directory_, host_path);
}

posix::Entry PosixFileSystem::resolve_host(std::string_view host_path) {
  posix::Entry entry;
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

}  // namespace tovask
