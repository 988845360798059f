/*
 * Looks up names in a directory's listing without regard to case, tells which of its files no
 * entry names, and works out where a directory lies below the one the run started in.
 * AreaDirectory::read takes the listing and, when asked, the place; the constructor then indexes
 * the files in a hash table of positions in names_, which find_file and unlisted rely on.
 * DirectoryPlaces remembers the place of each path it meets, so directories with a common parent
 * share the work. own_names_in gathers the run's own files for unlisted to leave out.
 */
#include "filelists/area_directory.h"

#include <algorithm>
#include <array>
#include <unordered_set>
#include <utility>

#include "system/cp437.h"
#include "system/run_error.h"

namespace tovask {

namespace {

// FNV-1a of the name's bytes upper-cased: names that differ only in case hash alike.
std::uint32_t folded_hash(std::string_view name) {
  // Equal hashes are only a first sieve, but names that equal_ignoring_case takes as the same must
  // hash alike, or a lookup would miss them.
  std::uint32_t hash = 2166136261U;
  for (const char c : name) {
    hash ^= kUpperCp437[static_cast<unsigned char>(c)];
    hash *= 16777619U;
  }
  return hash;
}

}  // namespace

std::shared_ptr<const AreaDirectory> AreaDirectory::read(FileSystem& files,
                                                         std::string_view dos_path, bool find_place,
                                                         DirectoryPlaces* places) {
  std::vector<DirectoryName> names = files.list_directory(dos_path);
  std::optional<std::vector<std::string>> below;
  std::string host;
  // Without find_place both the place and the host path stay empty. A caller reading many areas
  // passes its own places, so that the answers are kept from one area to the next.
  if (find_place) {
    host = files.host_path(dos_path);
    below = places != nullptr ? places->below_run(host) : folders_below_run(files, host);
  }
  return std::make_shared<const AreaDirectory>(std::move(names), std::move(below), std::move(host));
}

std::optional<std::vector<std::string>> folders_below_run(FileSystem& files,
                                                          const std::string& host_dir) {
  DirectoryPlaces places(files);
  return places.below_run(host_dir);
}

// The result has three forms: nothing when the directory is not found to lie below the run's, an
// empty list when it is the run's own, otherwise the folder names from the outermost in.
std::optional<std::vector<std::string>> DirectoryPlaces::below_run(const std::string& host_dir) {
  if (!run_known_) {
    run_ = files_.host_stamp(".");
    run_known_ = true;
  }
  // Without a file's identity (a host that tells none) nothing can be placed.
  if (!run_.exists || run_.inode == 0) return std::nullopt;
  // Trailing separators go, so that "a/b/" and "a/b" share one remembered answer; a lone "/" is
  // kept as the root.
  std::string path = host_dir;
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  return place_of(path);
}

// Climbs one folder at a time until a path has the run directory's device and inode, then adds the
// names on the way back. With the run in /bbs, /bbs/files/a climbs to /bbs (empty list), giving
// "files" for /bbs/files and "files", "a" for the path itself.
const std::optional<std::vector<std::string>>& DirectoryPlaces::place_of(const std::string& path) {
  if (const auto known = known_.find(path); known != known_.end()) return known->second;
  std::optional<std::vector<std::string>> place;
  const FileStamp here = files_.host_stamp(path);
  if (here.exists && here.device == run_.device && here.inode == run_.inode) {
    place.emplace();
  } else if (const std::size_t slash = path.find_last_of("/\\"); slash == std::string::npos) {
    // A relative path's first folder lies in the run's directory.
    if (path != "." && !path.empty()) place.emplace(1, path);
  } else if (slash != 0) {  // else the root, and no run's directory on the way
    const std::optional<std::vector<std::string>>& parent = place_of(path.substr(0, slash));
    if (parent) {
      place = parent;
      std::string name = path.substr(slash + 1);
      // A "." names the same folder again, so it adds no level.
      if (name != ".") place->push_back(std::move(name));
    }
  }
  // A path without a place is remembered too, so it is not climbed again.
  return known_.emplace(path, std::move(place)).first->second;
}

AreaDirectory::AreaDirectory(std::vector<DirectoryName> names,
                             std::optional<std::vector<std::string>> below_run, std::string host)
    : names_(std::move(names)), below_run_(std::move(below_run)), host_(std::move(host)) {
  std::size_t files = 0;
  for (const DirectoryName& item : names_) files += item.directory ? 0 : 1;
  // With no files the table stays empty, which find_file_place tests for before it makes a mask.
  if (files == 0) return;
  // The size is a power of two, so that hash & mask picks a slot, and at least twice the number of
  // files: 3 files get 8 slots, 5 get 16. The empty slots left over are what ends every probe.
  std::size_t size = 4;
  while (size < 2 * files) size *= 2;
  slots_.resize(size);
  const std::size_t mask = size - 1;
  for (std::size_t i = 0; i < names_.size(); ++i) {
    if (names_[i].directory) continue;
    const std::uint32_t hash = folded_hash(names_[i].name);
    // A taken slot sends the name to the next one, round the end if need be: in 8 slots hash 13
    // starts at 5 and, with 5 to 7 taken, lands in 0.
    std::size_t at = hash & mask;
    while (slots_[at].place != kNoPlace) at = (at + 1) & mask;
    slots_[at] = Slot{hash, static_cast<std::uint32_t>(i)};
  }
}

// Gives the spelling on disk, not the caller's; the view points into names_ and is good only while
// this object lives.
std::optional<std::string_view> AreaDirectory::find_file(std::string_view name) const {
  const std::uint32_t place = find_file_place(name);
  if (place == kNoPlace) return std::nullopt;
  return std::string_view(names_[place].name);
}

std::uint32_t AreaDirectory::find_file_place(std::string_view name) const {
  if (slots_.empty()) return kNoPlace;
  const std::uint32_t hash = folded_hash(name);
  const std::size_t mask = slots_.size() - 1;
  // Of the names that match but for case, the first in listing order, unless one is as spelt.
  std::uint32_t first = kNoPlace;
  for (std::size_t at = hash & mask; slots_[at].place != kNoPlace; at = (at + 1) & mask) {
    const Slot slot = slots_[at];
    if (slot.hash != hash) continue;
    const std::string& candidate = names_[slot.place].name;
    if (!equal_ignoring_case(candidate, name)) continue;
    if (candidate == name) return slot.place;
    // Starting from kNoPlace works only while it is larger than any real position. With
    // "Readme.txt" listed before "README.TXT", "readme.txt" finds the first and "README.TXT" the
    // second.
    first = std::min(first, slot.place);
  }
  return first;
}

std::vector<std::string> AreaDirectory::unlisted(const std::vector<std::string>& entry_names,
                                                 const std::vector<std::string>& own_files) const {
  std::unordered_set<std::string> named;
  for (const std::string& name : entry_names) {
    // Entry names are turned into the disk's spelling, so the set can be compared byte for byte.
    // Where two files differ only in case, an entry accounts for just one of them.
    if (const auto on_disk = find_file(name)) named.emplace(*on_disk);
  }
  named.insert(own_files.begin(), own_files.end());
  std::vector<std::string> left;
  for (const DirectoryName& item : names_) {
    if (item.directory || item.name.starts_with('.') || named.contains(item.name)) continue;
    if (equal_ignoring_case(item.name, "FILES.BBS")) continue;
    left.push_back(item.name);
  }
  std::sort(left.begin(), left.end());  // the same order on every host
  return left;
}

std::vector<std::string> own_names_in(FileSystem& files, std::string_view area_dos_path,
                                      const std::vector<FileStamp>& run_files) {
  std::vector<std::string> own;
  FileStamp area;
  try {
    area = files.stamp(area_dos_path);
  } catch (const RunError&) {
    return own;
  }
  if (!area.exists) return own;
  for (const FileStamp& file : run_files) {
    const std::size_t slash = file.host.find_last_of("/\\");
    // Without a separator slash is npos, and npos + 1 wraps to 0, so the whole host text is the
    // name.
    const std::string_view name = file.name.empty() || slash == std::string::npos
                                      ? std::string_view(file.host).substr(slash + 1)
                                      : std::string_view(file.name);
    // The directory's identity decides when both sides have one, however the paths are spelt;
    // otherwise the folder part of the host path is compared.
    const bool there =
        file.directory_inode != 0 && area.inode != 0
            ? file.directory_device == area.device && file.directory_inode == area.inode
            : slash != std::string::npos &&
                  equal_ignoring_case(std::string_view(file.host).substr(0, slash), area.host);
    if (there) own.emplace_back(name);
  }
  return own;
}

// Three names beyond the limit end the text with " and 3 more"; an empty list gives an empty text.
std::string names_shown(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size() && i < kNamesShown; ++i) {
    if (i > 0) text += ", ";
    text += names[i];
  }
  if (names.size() > kNamesShown)
    text += " and " + std::to_string(names.size() - kNamesShown) + " more";
  return text;
}

}  // namespace tovask
