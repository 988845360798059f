#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "system/file_system_wrapper.h"
#include "system/run_error.h"

namespace tovask::testing {

// Passes reads through; any attempt to create, rewrite or delete a file fails the test: what
// --check is given.
class ReadOnlyFiles : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  std::unique_ptr<OutputFile> create_replacement(std::string_view path) override {
    return refuse(path);
  }
  std::unique_ptr<OutputFile> create_host_replacement(std::string_view path) override {
    return refuse(path);
  }
  void remove_stale_temporary(std::string_view path) override { refuse(path); }
  void remove_stale_host_temporary(std::string_view path) override { refuse(path); }
  void remove_file(std::string_view path) override { refuse(path); }
  // The check writes nothing, so it takes no lock either.
  std::unique_ptr<InputFile> open_lock_file(std::string_view path) override {
    refuse(path);
    return nullptr;
  }

 private:
  std::unique_ptr<OutputFile> refuse(std::string_view path) {
    ADD_FAILURE() << "the check tried to write " << path;
    throw RunError(kPermissionDenied, "written by the check", std::string(path));
  }
};

}  // namespace tovask::testing
