/*
 * Reads a directory in one pass into a packed string of names and answers look-ups that ignore
 * case from that copy. A look-up starts at listing(), which returns a kept directory or reads one,
 * and goes on with find() or all_matching() on the result. The names these compare are views into
 * the packed string, so the string must not change once read() is done.
 */
#include "system/posix_directory_cache.h"

#include <fcntl.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif

#include <cerrno>
#include <cstring>
#include <utility>

namespace tovask::posix {

// Appends to what the object holds, so it needs a fresh Directory; after a false return the names
// may be incomplete and listing() drops the object.
bool DirectoryListings::Directory::read(const std::string& path, std::vector<char>& buffer) {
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
      // The kernel pads records, so the step is the stored length, not the end of the name: a
      // 5-byte name ends at 25, but its record takes 32.
      at += length;
    }
  }
  ::close(fd);
#else
  (void)buffer;
  DIR* listing = ::opendir(path.c_str());
  if (listing == nullptr) return false;
  // readdir() returns null both at the end and on an error; only errno tells them apart.
  errno = 0;
  while (const dirent* item = ::readdir(listing)) {
    const std::string_view name = item->d_name;
    if (name != "." && name != "..") add(name, item->d_type);
  }
  const bool failed = errno != 0;
  ::closedir(listing);
  if (failed) return false;
#endif
  // Offsets, unlike views, stay valid when listing() moves the finished object into the map.
  if (count_ >= kIndexFrom) {
    for (std::uint32_t at = 0; at < packed_.size(); at = next(at)) index_.push_back(at);
    std::sort(index_.begin(), index_.end(), [&](std::uint32_t a, std::uint32_t b) {
      return folded_less(entry_at(a).name, entry_at(b).name);
    });
  }
  return true;
}

// The entries in the result point into this directory and last no longer than it does.
DirectoryListings::Match DirectoryListings::Directory::find(std::string_view name) const {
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
    auto [low, high] = std::equal_range(
        index_.begin(), index_.end(), kProbe,
        [&](std::uint32_t a, std::uint32_t b) { return folded_less(key(a, name), key(b, name)); });
    // With matches at offsets 40 and 7, the sort makes 7 the first, as the plain scan would.
    std::vector<std::uint32_t> found(low, high);
    std::sort(found.begin(), found.end());
    for (std::uint32_t at : found) consider(at);
  }
  return match;
}

std::vector<std::string> DirectoryListings::Directory::all_matching(std::string_view name) const {
  std::vector<std::string> names;
  for (std::uint32_t at = 0; at < packed_.size(); at = next(at)) {
    const Entry entry = entry_at(at);
    if (equal_ignoring_case(entry.name, name)) names.emplace_back(entry.name);
  }
  return names;
}

// The pointer holds until the listing is dropped, by clear() or by a later call that reads another
// directory.
const DirectoryListings::Directory* DirectoryListings::listing(const std::string& path,
                                                               bool on_the_way) {
  auto found = directories.find(path);
  if (found == directories.end()) {
    Directory directory;
    if (!directory.read(path, buffer)) return nullptr;
    found = directories.emplace(path, std::move(directory)).first;
    last_names.push_back(path);
    // Goes by order of reading; a repeated look-up does not renew a place. The 17th read drops the
    // first listing, unless it is marked on the way: then only its place in the queue goes and it
    // stays until clear().
    if (last_names.size() > kLastNameListings) {
      const auto oldest = directories.find(last_names.front());
      if (oldest != directories.end() && !oldest->second.on_the_way) directories.erase(oldest);
      last_names.pop_front();
    }
  }
  if (on_the_way) found->second.on_the_way = true;
  return &found->second;
}

}  // namespace tovask::posix
