/*
 * Hands each forwarded call to the target with its arguments unchanged, and returns the target's
 * result as it is. The wrapper keeps no state but the reference to its target, so wrappers can be
 * stacked, each one seeing the calls before the next. Exceptions from the target pass through. A
 * forwarded call runs wholly inside the target: calls the target makes to itself do not come back
 * through the wrapper's overrides.
 */
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "system/files.h"

namespace tovask {

// Forwards every call to another file system, so that a file system that changes one thing
// (fails a step, refuses writes, counts calls) overrides only that. The capabilities are not
// forwarded: unless it says otherwise, a wrapper takes one call at a time
// (concurrent_host_calls) and moves no folder whole (renames_host_directories).
class FileSystemWrapper : public FileSystem {
 public:
  // The target is not owned and must outlive the wrapper.
  explicit FileSystemWrapper(FileSystem& target) : target_(target) {}

  // The file object returned is the target's own, so reads on it bypass the wrapper. To act on
  // those, an override must wrap the returned object too; the same holds for output, lock and
  // scratch files.
  std::unique_ptr<InputFile> open_read(std::string_view dos_path) override {
    return target_.open_read(dos_path);
  }
  std::unique_ptr<OutputFile> create_replacement(std::string_view dos_path) override {
    return target_.create_replacement(dos_path);
  }
  void remove_stale_temporary(std::string_view dos_path) override {
    target_.remove_stale_temporary(dos_path);
  }
  FileStamp stamp(std::string_view dos_path) override { return target_.stamp(dos_path); }
  // Separate from create_replacement: a wrapper that refuses writes must override both, and the
  // other calls that create, rename or remove as well.
  std::unique_ptr<OutputFile> create_host_replacement(std::string_view host_path) override {
    return target_.create_host_replacement(host_path);
  }
  void remove_stale_host_temporary(std::string_view host_path) override {
    target_.remove_stale_host_temporary(host_path);
  }
  FileStamp host_stamp(std::string_view host_path) override {
    return target_.host_stamp(host_path);
  }
  std::unique_ptr<InputFile> open_host_read(std::string_view host_path) override {
    return target_.open_host_read(host_path);
  }
  std::unique_ptr<InputFile> open_lock_file(std::string_view dos_path) override {
    return target_.open_lock_file(dos_path);
  }
  bool exists(std::string_view dos_path) override { return target_.exists(dos_path); }
  std::uint64_t file_size(std::string_view dos_path) override {
    return target_.file_size(dos_path);
  }
  void remove_file(std::string_view dos_path) override { target_.remove_file(dos_path); }
  std::string host_path(std::string_view dos_path) override { return target_.host_path(dos_path); }
  // Set on the target, so it reaches whoever else uses that target.
  void keep_directory_listings(bool keep) override { target_.keep_directory_listings(keep); }
  std::vector<DirectoryName> list_directory(std::string_view dos_path) override {
    return target_.list_directory(dos_path);
  }
  HostEntry host_entry(std::string_view host_path) override {
    return target_.host_entry(host_path);
  }
  // Goes to the target as one call, not through host_entry above; a wrapper that changes entries
  // must override both.
  std::vector<HostEntry> host_entries_in(std::string_view host_dir,
                                         const std::vector<std::string_view>& names) override {
    return target_.host_entries_in(host_dir, names);
  }
  void make_host_directory(std::string_view host_path) override {
    target_.make_host_directory(host_path);
  }
  std::vector<std::string> list_host_directory(std::string_view host_path) override {
    return target_.list_host_directory(host_path);
  }
  bool remove_host_file(std::string_view host_path) override {
    return target_.remove_host_file(host_path);
  }
  bool remove_empty_host_directory(std::string_view host_path) override {
    return target_.remove_empty_host_directory(host_path);
  }
  std::unique_ptr<OutputFile> create_host_file(std::string_view host_path) override {
    return target_.create_host_file(host_path);
  }
  void rename_host_file(std::string_view from, std::string_view to) override {
    target_.rename_host_file(from, to);
  }
  // Three sync calls are forwarded separately, so one that fails or counts syncs has to cover all
  // three.
  void sync_host_files(std::string_view directory, const std::vector<std::string>& files) override {
    target_.sync_host_files(directory, files);
  }
  void sync_host_directory(std::string_view host_path) override {
    target_.sync_host_directory(host_path);
  }
  bool sync_host_file_system(std::string_view directory) override {
    return target_.sync_host_file_system(directory);
  }
  std::unique_ptr<ScratchFile> create_scratch(std::string_view host_dir) override {
    return target_.create_scratch(host_dir);
  }

  // Lets a caller reach the target directly, past the wrapper's overrides.
  FileSystem& target() { return target_; }

 private:
  FileSystem& target_;
};

}  // namespace tovask
