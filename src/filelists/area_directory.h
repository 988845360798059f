#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "system/files.h"

namespace tovask {

// The names in an area's directory, read once per area and shared by every step that asks
// what is on the disk (--check, --unlisted, the site's links): looked up by the run's rule,
// the name as spelt first, else its match but for case.
class AreaDirectory {
 public:
  // The listing of `dos_path` (an area's path as stored). A directory that cannot be listed
  // is RunError, as FileSystem::list_directory throws it.
  // With `find_place`, where the directory lies below the run's directory is found too.
  static std::shared_ptr<const AreaDirectory> read(FileSystem& files, std::string_view dos_path,
                                                   bool find_place = false);
  explicit AreaDirectory(std::vector<DirectoryName> names,
                         std::optional<std::vector<std::string>> below_run = std::nullopt,
                         std::string host = {});

  // The name on the disk that `name` stands for (a file, not a folder); none when it is not
  // there.
  std::optional<std::string_view> find_file(std::string_view name) const;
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
  // The files' names upper-cased, each with its place in names_, sorted (then by place).
  std::vector<std::pair<std::string, std::uint32_t>> by_folded_;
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

// The name upper-cased by the code page 437 rule the run finds names by.
std::string folded_name(std::string_view name);

// How many names of `names` to show in a report line, the rest counted.
inline constexpr std::size_t kNamesShown = 5;
// "A.ZIP, B.ZIP" or "A.ZIP, ... and 3 more".
std::string names_shown(const std::vector<std::string>& names);

}  // namespace tovask
