/*
 * Stands in for the file system with one map from name to bytes and one set of explicitly made
 * directories. Every path goes through key() first, so the DOS-style calls and the host calls
 * reach the same entries. Readers work on a copy of the bytes taken at opening, while the two
 * kinds of writer differ in when the map changes: a replacement on close(), a host file from its
 * creation on. Writers keep a reference to this object, which must outlive them.
 */
#pragma once

#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/memory_input.h"
#include "system/cp437.h"
#include "system/files.h"
#include "system/run_error.h"
#include "system/scratch_file.h"

namespace tovask::testing {

// Files by upper-cased DOS name; a replacement takes the old file's place on close.
// Directories, for the site folder's calls (host_entry, make_host_directory ...): the root
// ("" or "."), every folder above a file, and those in `directories` (upper-cased);
// so a site can be written and read back in memory.
class MemoryFiles : public FileSystem {
 public:
  std::map<std::string, std::string> files;
  std::set<std::string> directories;

  std::unique_ptr<InputFile> open_read(std::string_view path) override {
    auto found = files.find(key(path));
    if (found == files.end()) throw RunError(kFileNotFound, "File not found", std::string(path));
    // The chunk size follows from the file's size and lies between 1 and 7000: a 10000-byte file
    // is read at most 3001 bytes at a time, a 7000-byte file one byte at a time.
    return std::make_unique<MemoryInput>(found->second, 1 + found->second.size() % 7000,
                                         FileName{std::string(path), key(path)});
  }
  std::unique_ptr<OutputFile> create_replacement(std::string_view path) override {
    return std::make_unique<Output>(*this, key(path));
  }
  bool exists(std::string_view path) override { return files.count(key(path)) > 0; }
  std::uint64_t file_size(std::string_view path) override {
    auto found = files.find(key(path));
    if (found == files.end()) throw RunError(kFileNotFound, "File not found", std::string(path));
    return found->second.size();
  }
  void remove_file(std::string_view path) override {
    if (files.erase(key(path)) == 0) throw RunError(kFileNotFound, "File not found");
  }
  std::string host_path(std::string_view path) override { return key(path); }
  void remove_stale_temporary(std::string_view) override {}
  // Host paths are names like any other here.
  std::unique_ptr<OutputFile> create_host_replacement(std::string_view path) override {
    return create_replacement(path);
  }
  void remove_stale_host_temporary(std::string_view) override {}
  FileStamp host_stamp(std::string_view path) override { return stamp(path); }
  std::unique_ptr<InputFile> open_host_read(std::string_view path) override {
    return open_read(path);
  }
  HostEntry host_entry(std::string_view path) override {
    HostEntry entry;
    const auto found = files.find(key(path));
    if (found != files.end()) {
      entry.kind = HostEntry::Kind::file;
      entry.size = found->second.size();
    } else if (is_directory(key(path))) {
      entry.kind = HostEntry::Kind::directory;
    }
    return entry;
  }
  // Makes one level only: "SITE/NEWS" needs "SITE" to be a directory already. A directory that
  // exists is accepted silently, while a file of that name is an error.
  void make_host_directory(std::string_view path) override {
    const std::string name = key(path);
    if (files.count(name) > 0) {
      throw RunError(kPathFileAccessError, "Path/File access error (not a directory)", name, name);
    }
    if (is_directory(name)) return;
    const std::size_t slash = name.rfind('/');
    if (slash != std::string::npos && !is_directory(name.substr(0, slash))) {
      // The slash was found in the upper-cased name but cuts the path as given, which relies on
      // upper-casing keeping every byte's position.
      const std::string parent(path.substr(0, slash));  // as given, for the message
      throw RunError(kPathNotFound, "Path not found", parent, parent);
    }
    directories.insert(name);
  }
  // Gives the direct children only, sorted, without their folder: for "SITE", the file
  // "SITE/NEWS/A.TXT" yields "NEWS". The set merges the many files below one subfolder into a
  // single name. An unknown directory gives an empty list, not an error.
  std::vector<std::string> list_host_directory(std::string_view path) override {
    const std::string prefix = key(path) + "/";
    std::set<std::string> names;
    auto add = [&](const std::string& name) {
      if (name.compare(0, prefix.size(), prefix) != 0) return;
      const std::string rest = name.substr(prefix.size());
      names.insert(rest.substr(0, rest.find('/')));
    };
    for (const auto& [name, bytes] : files) add(name);
    for (const std::string& name : directories) add(name);
    return {names.begin(), names.end()};
  }
  // Unlike remove_file(), a missing file is reported by false instead of an exception; a directory
  // is still an error.
  bool remove_host_file(std::string_view path) override {
    if (files.erase(key(path)) > 0) return true;
    if (is_directory(key(path))) {
      throw RunError(kPathFileAccessError, "Path/File access error (a directory)", key(path));
    }
    return false;
  }
  bool remove_empty_host_directory(std::string_view path) override {
    const std::string name = key(path);
    if (!is_directory(name) || !list_host_directory(path).empty()) return false;
    // Only a directory in the set can be erased. One that exists merely because files lie below it
    // is never empty, and it vanishes with its last file.
    return directories.erase(name) > 0;
  }
  // Made at once and written through, as on a disk: one dropped before close() goes.
  std::unique_ptr<OutputFile> create_host_file(std::string_view path) override {
    return std::make_unique<StagedOutput>(*this, key(path));
  }
  void rename_host_file(std::string_view from, std::string_view to) override {
    auto found = files.find(key(from));
    if (found == files.end()) throw RunError(kFileNotFound, "File not found", key(from));
    // The bytes are taken out and the old entry erased before the new one is set, so renaming a
    // file to its own name keeps it. A file already at the new name is overwritten.
    std::string bytes = std::move(found->second);
    files.erase(found);
    files[key(to)] = std::move(bytes);
  }
  std::unique_ptr<ScratchFile> create_scratch(std::string_view) override {
    return memory_scratch_file();
  }
  // A missing file is no error here: only the host name and the writable directory are filled in,
  // and the other fields keep their defaults.
  FileStamp stamp(std::string_view path) override {
    FileStamp stamp;
    stamp.host = key(path);
    stamp.directory_writable = true;
    auto found = files.find(stamp.host);
    if (found != files.end()) {
      stamp.exists = true;
      stamp.regular = true;
      stamp.writable = true;
      // One file a name: the name's place in the map stands for its inode.
      stamp.inode = static_cast<std::uint64_t>(std::distance(files.begin(), found)) + 1;
      stamp.size = found->second.size();
    }
    return stamp;
  }

 private:
  static std::string key(std::string_view path) { return to_upper_cp437(path); }

  bool is_directory(const std::string& name) const {
    if (name.empty() || name == "." || directories.count(name) > 0) return true;
    // The first key not below "SITE/" starts with "SITE/" if any file lies in that folder. The
    // slash in the prefix keeps "SITE.TXT" or "SITES/A" from making "SITE" a directory.
    const auto after = files.lower_bound(name + "/");
    return after != files.end() && after->first.compare(0, name.size() + 1, name + "/") == 0;
  }

  // Writes straight into the owner's map. Creation empties an existing file at once, so dropping
  // the writer without close() removes the name and does not bring the earlier bytes back.
  class StagedOutput : public OutputFile {
   public:
    StagedOutput(MemoryFiles& owner, std::string key) : owner_(owner), name_{key, key} {
      owner_.files[name_.host].clear();
    }
    ~StagedOutput() override {
      if (!closed_) owner_.files.erase(name_.host);
    }
    void write(std::string_view bytes) override { owner_.files[name_.host].append(bytes); }
    void close() override { closed_ = true; }
    const FileName& name() const override { return name_; }

   private:
    MemoryFiles& owner_;
    FileName name_;
    bool closed_ = false;
  };

  // Collects the bytes apart from the map, so readers opened before close() still get the old
  // file, and a writer dropped without close() leaves it untouched.
  class Output : public OutputFile {
   public:
    Output(MemoryFiles& owner, std::string key) : owner_(owner), name_{key, key} {}
    void write(std::string_view bytes) override { pending_.append(bytes); }
    void close() override { owner_.files[name_.host] = pending_; }
    const FileName& name() const override { return name_; }

   private:
    MemoryFiles& owner_;
    FileName name_;
    std::string pending_;
  };
};

}  // namespace tovask::testing
