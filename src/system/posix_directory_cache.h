#pragma once

// The directory listings that PosixFileSystem keeps while a run asks it to.

#include <dirent.h>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "system/cp437.h"

namespace tovask::posix {

// The listings of the directories a PosixFileSystem has read, by host path: each is read once
// and answers every later look-up of a name in it, until the next change of any directory
// (see PosixFileSystem::keep_directory_listings).
struct DirectoryListings {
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

    // The names equal to `name` but for case.
    Match find(std::string_view name) const;

    // Every one of them, in listing order.
    std::vector<std::string> all_matching(std::string_view name) const;

    // Every name, in listing order.
    template <typename Each>
    void for_each(Each each) const {
      for (std::uint32_t at = 0; at < packed_.size(); at = next(at)) each(entry_at(at));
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
  const Directory* listing(const std::string& path, bool on_the_way);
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

}  // namespace tovask::posix
