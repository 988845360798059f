#include "filelists/area_directory.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "system/cp437.h"
#include "system/run_error.h"

namespace tovask {

std::string folded_name(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = to_upper_cp437(c);
  return folded;
}

std::shared_ptr<const AreaDirectory> AreaDirectory::read(FileSystem& files,
                                                         std::string_view dos_path,
                                                         bool find_place) {
  std::vector<DirectoryName> names = files.list_directory(dos_path);
  std::optional<std::vector<std::string>> below;
  std::string host;
  if (find_place) {
    host = files.host_path(dos_path);
    below = folders_below_run(files, host);
  }
  return std::make_shared<const AreaDirectory>(std::move(names), std::move(below), std::move(host));
}

std::optional<std::vector<std::string>> folders_below_run(FileSystem& files,
                                                          const std::string& host_dir) {
  const FileStamp run = files.host_stamp(".");
  // Without a file's identity (a host that tells none) nothing can be placed.
  if (!run.exists || run.inode == 0) return std::nullopt;
  std::vector<std::string> folders;
  std::string path = host_dir;
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  for (;;) {
    const FileStamp here = files.host_stamp(path);
    if (here.exists && here.device == run.device && here.inode == run.inode) {
      return std::vector<std::string>(folders.rbegin(), folders.rend());
    }
    const std::size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) {
      // A relative path's first folder lies in the run's directory.
      folders.push_back(path);
      if (path == "." || path.empty()) return std::nullopt;
      return std::vector<std::string>(folders.rbegin(), folders.rend());
    }
    const std::string name = path.substr(slash + 1);
    if (name != ".") folders.push_back(name);
    if (slash == 0) return std::nullopt;  // the root, and no run's directory on the way
    path.resize(slash);
  }
}

AreaDirectory::AreaDirectory(std::vector<DirectoryName> names,
                             std::optional<std::vector<std::string>> below_run, std::string host)
    : names_(std::move(names)), below_run_(std::move(below_run)), host_(std::move(host)) {
  for (std::size_t i = 0; i < names_.size(); ++i) {
    if (!names_[i].directory) {
      by_folded_.emplace_back(folded_name(names_[i].name), static_cast<std::uint32_t>(i));
    }
  }
  std::sort(by_folded_.begin(), by_folded_.end());
}

std::optional<std::string_view> AreaDirectory::find_file(std::string_view name) const {
  // The name upper-cased where it fits a DOS name's room, as most do; else as a string.
  char room[64];
  std::string longer;
  std::string_view folded;
  if (name.size() <= sizeof room) {
    for (std::size_t i = 0; i < name.size(); ++i) room[i] = to_upper_cp437(name[i]);
    folded = std::string_view(room, name.size());
  } else {
    longer = folded_name(name);
    folded = longer;
  }
  auto it =
      std::lower_bound(by_folded_.begin(), by_folded_.end(), folded,
                       [](const std::pair<std::string, std::uint32_t>& at, std::string_view probe) {
                         return std::string_view(at.first) < probe;
                       });
  std::optional<std::string_view> first;  // the first match, in listing order
  for (; it != by_folded_.end() && it->first == folded; ++it) {
    const std::string& candidate = names_[it->second].name;
    if (candidate == name) return std::string_view(candidate);
    if (!first) first = candidate;  // sorted by place within a name: the lowest first
  }
  return first;
}

std::vector<std::string> AreaDirectory::unlisted(const std::vector<std::string>& entry_names,
                                                 const std::vector<std::string>& own_files) const {
  std::unordered_set<std::string> named;
  for (const std::string& name : entry_names) {
    if (const auto on_disk = find_file(name)) named.emplace(*on_disk);
  }
  named.insert(own_files.begin(), own_files.end());
  std::vector<std::string> left;
  for (const DirectoryName& item : names_) {
    if (item.directory || item.name.starts_with('.') || named.contains(item.name)) continue;
    if (folded_name(item.name) == "FILES.BBS") continue;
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
    const std::string_view name = file.name.empty() || slash == std::string::npos
                                      ? std::string_view(file.host).substr(slash + 1)
                                      : std::string_view(file.name);
    const bool there =
        file.directory_inode != 0 && area.inode != 0
            ? file.directory_device == area.device && file.directory_inode == area.inode
            : slash != std::string::npos &&
                  equal_ignoring_case(std::string_view(file.host).substr(0, slash), area.host);
    if (there) own.emplace_back(name);
  }
  return own;
}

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
