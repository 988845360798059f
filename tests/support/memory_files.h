#pragma once

#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "support/memory_input.h"
#include "system/cp437.h"
#include "system/files.h"
#include "system/run_error.h"

namespace tovask::testing {

// Files by upper-cased DOS name; a replacement takes the old file's place on close.
class MemoryFiles : public FileSystem {
 public:
  std::map<std::string, std::string> files;

  std::unique_ptr<InputFile> open_read(std::string_view path) override {
    auto found = files.find(key(path));
    if (found == files.end()) throw RunError(kFileNotFound, "File not found", std::string(path));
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
