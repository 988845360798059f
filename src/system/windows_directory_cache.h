#pragma once

// The directory listings that WindowsFileSystem keeps while a run asks it to, as
// PosixFileSystem keeps its own (posix_directory_cache.h): each directory is listed once, with
// FindFirstFileExW, and answers whether a name in it is there, until the next change the file
// system makes itself, which forgets every listing.

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>

namespace tovask::windows {

class DirectoryListings {
 public:
  // What a path names, as the listing of its directory tells it.
  enum class Found {
    missing,
    file,  // anything that is no directory (GetFileAttributesW's answer would say the same)
    directory,
    unknown,  // the listing cannot tell: the caller asks the system
  };

  // What `path` (as the system is given it) names, from its directory's listing, listed now
  // where it is not kept. Unknown without kept listings, and for what a listing does not show
  // as the system would find it: a device name (NUL, COM1), a name the system trims (a final
  // dot or blank) or would match as a pattern, a short name ("LONGFI~1.TXT", which a basic
  // listing does not give), a link, a name two entries match but for case (a case-sensitive
  // folder), and the names of a directory that cannot be listed.
  Found find(const std::wstring& path);

  // Keeps the listings from now on, or forgets them and lists no more.
  void keep(bool keep);
  // The file system changed a directory: every listing is forgotten (a directory may have
  // more than one path).
  void changed();

 private:
  struct Entry {
    unsigned long attributes = 0;
    bool twin = false;  // another entry has the same name but for case
  };
  using Directory = std::unordered_map<std::wstring, Entry>;  // by upper-cased name

  // The listing of `directory` (full, with its final backslash), by its upper-cased path;
  // none where it cannot be listed.
  const Directory* listing(const std::wstring& directory);

  // A directory per area: the last few listed are kept, so that memory does not grow with the
  // number of areas.
  static constexpr std::size_t kKept = 32;

  // Replacements close on the side outputs' thread too. A slim reader/writer lock of the
  // system's, which both thread models have (the win32 one has no std::mutex).
  struct Lock {
    explicit Lock(DirectoryListings& listings);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    void* lock;
  };
  void* lock_ = nullptr;  // an SRWLOCK, initialised as SRWLOCK_INIT (a null pointer)
  bool keep_ = false;
  std::unordered_map<std::wstring, Directory> directories_;
  std::deque<std::wstring> order_;  // their keys, oldest first
};

// `text` upper-cased as the file system compares names (the invariant, ordinal upper case).
std::wstring upper_case(const std::wstring& text);

}  // namespace tovask::windows
