#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "system/files.h"

namespace tovask {

class DirectoryPlaces;

// The names in an area's directory, read once per area and shared by every step that asks
// what is on the disk (--check, --unlisted, the site's links): looked up by the run's rule,
// the name as spelt first, else its match but for case.
class AreaDirectory {
 public:
  // The listing of `dos_path` (an area's path as stored). A directory that cannot be listed
  // is RunError, as FileSystem::list_directory throws it.
  // With `find_place`, where the directory lies below the run's directory is found too (by
  // `places` where given: one run's areas share the folders above them).
  static std::shared_ptr<const AreaDirectory> read(FileSystem& files, std::string_view dos_path,
                                                   bool find_place = false,
                                                   DirectoryPlaces* places = nullptr);
  explicit AreaDirectory(std::vector<DirectoryName> names,
                         std::optional<std::vector<std::string>> below_run = std::nullopt,
                         std::string host = {});

  // The name on the disk that `name` stands for (a file, not a folder); none when it is not
  // there. No allocation: an entry's name is looked up in a table of the files' names by their
  // upper-cased bytes.
  std::optional<std::string_view> find_file(std::string_view name) const;
  // The same, as its place in names(); kNoPlace when it is not there.
  std::uint32_t find_file_place(std::string_view name) const;
  static constexpr std::uint32_t kNoPlace = 0xFFFFFFFF;
  // The files no entry names, sorted by their bytes: not the area's FILES.BBS, no folder, no name
  // that begins with ".", none of `own_files` (the run's own, as spelt on the disk).
  std::vector<std::string> unlisted(const std::vector<std::string>& entry_names,
                                    const std::vector<std::string>& own_files) const;
  const std::vector<DirectoryName>& names() const { return names_; }
  // The folders from the run's directory down to this one, as spelt on the disk (none for the
  // run's directory itself); nothing when it lies outside the run's directory, or was not
  // asked for.
  const std::optional<std::vector<std::string>>& below_run() const { return below_run_; }
  // Its host path (with `find_place`), for a look at a file in it from any thread
  // (FileSystem::host_entry).
  const std::string& host() const { return host_; }

 private:
  std::vector<DirectoryName> names_;
  std::optional<std::vector<std::string>> below_run_;
  std::string host_;
  // The files' places in names_, open-addressed by the hash of their upper-cased names (a
  // power of two of slots, at most half of them taken; kNoPlace where free).
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t place = kNoPlace;
  };
  std::vector<Slot> slots_;
};

// The names `run_files` (the stamps of the files the run reads and writes) have in the
// directory of the area `area_dos_path`, as spelt there: the run's own files, which no entry
// needs to name. Nothing where the area's directory does not resolve.
std::vector<std::string> own_names_in(FileSystem& files, std::string_view area_dos_path,
                                      const std::vector<FileStamp>& run_files);

// The folders from the run's directory (the current one) down to the host directory
// `host_dir`, as host_path() spells them; nothing when it lies outside the run's directory.
std::optional<std::vector<std::string>> folders_below_run(FileSystem& files,
                                                          const std::string& host_dir);

// folders_below_run for the areas of one run: the run's directory and every folder on the way
// up from an area is looked at once, however many areas lie below it.
class DirectoryPlaces {
 public:
  explicit DirectoryPlaces(FileSystem& files) : files_(files) {}
  std::optional<std::vector<std::string>> below_run(const std::string& host_dir);

 private:
  // Where the folder `path` (no "/" at its end) lies below the run's directory.
  const std::optional<std::vector<std::string>>& place_of(const std::string& path);

  FileSystem& files_;
  bool run_known_ = false;
  FileStamp run_;
  std::unordered_map<std::string, std::optional<std::vector<std::string>>> known_;
};

// How many names of `names` to show in a report line, the rest counted.
inline constexpr std::size_t kNamesShown = 5;
// "A.ZIP, B.ZIP" or "A.ZIP, ... and 3 more".
std::string names_shown(const std::vector<std::string>& names);

}  // namespace tovask
