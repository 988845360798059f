/*
 * Sends the host-directory calls of a PosixFileSystem back to the bodies in its base FileSystem.
 * Each override is one qualified call, which the language binds without virtual dispatch, so the
 * base body runs in place of PosixFileSystem's. When such a body calls a virtual method on the
 * same object, that call still dispatches from this class: to the base again where it is
 * overridden here, to PosixFileSystem where it is not.
 */
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "system/posix_files.h"

namespace tovask::testing {

// The POSIX file system with FileSystem's own host-directory calls (the standard library's, as
// a platform without overrides of them runs them): so that those are tested on this host too.
class StandardHostCalls : public PosixFileSystem {
 public:
  using PosixFileSystem::PosixFileSystem;
  // The FileSystem:: qualifier is essential: an unqualified call would enter this same override
  // again without end.
  HostEntry host_entry(std::string_view p) override { return FileSystem::host_entry(p); }
  std::vector<HostEntry> host_entries_in(std::string_view d,
                                         const std::vector<std::string_view>& n) override {
    return FileSystem::host_entries_in(d, n);
  }
  void make_host_directory(std::string_view p) override { FileSystem::make_host_directory(p); }
  std::vector<std::string> list_host_directory(std::string_view p) override {
    return FileSystem::list_host_directory(p);
  }
  bool remove_host_file(std::string_view p) override { return FileSystem::remove_host_file(p); }
  bool remove_empty_host_directory(std::string_view p) override {
    return FileSystem::remove_empty_host_directory(p);
  }
  std::unique_ptr<OutputFile> create_host_file(std::string_view p) override {
    return FileSystem::create_host_file(p);
  }
  void rename_host_file(std::string_view from, std::string_view to) override {
    FileSystem::rename_host_file(from, to);
  }
  // The two yes-or-no answers come from the base too, so that they belong to the same set of calls
  // as the operations around them.
  bool concurrent_host_calls() const override { return FileSystem::concurrent_host_calls(); }
  bool renames_host_directories() const override { return FileSystem::renames_host_directories(); }
  void rename_host_directory(std::string_view from, std::string_view to) override {
    FileSystem::rename_host_directory(from, to);
  }
  void sync_host_files(std::string_view d, const std::vector<std::string>& f) override {
    FileSystem::sync_host_files(d, f);
  }
  void sync_host_directory(std::string_view p) override { FileSystem::sync_host_directory(p); }
  std::unique_ptr<ScratchFile> create_scratch(std::string_view d) override {
    return FileSystem::create_scratch(d);
  }
  std::vector<DirectoryName> list_directory(std::string_view p) override {
    return FileSystem::list_directory(p);
  }
};

}  // namespace tovask::testing
