#pragma once

// Helpers shared by the fuzz targets: files in memory and a stopped clock; the in-memory input
// file and the reference line rule are the tests' own (tests/support).

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/line_rule.h"
#include "support/memory_input.h"
#include "system/clock.h"
#include "system/cp437.h"
#include "system/files.h"
#include "system/run_error.h"

namespace tovask::fuzz {

using testing::MemoryInput;
using testing::rule_lines;

// Stops the fuzzer with a finding: the input that reached it is saved as a crash.
#define TOVASK_FUZZ_CHECK(condition)                                                     \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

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
  std::unique_ptr<OutputFile> create(std::string_view path) override {
    files[key(path)].clear();
    return std::make_unique<Output>(*this, key(path), false);
  }
  std::unique_ptr<OutputFile> create_replacement(std::string_view path) override {
    return std::make_unique<Output>(*this, key(path), true);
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

 private:
  static std::string key(std::string_view path) { return to_upper_cp437(path); }

  class Output : public OutputFile {
   public:
    Output(MemoryFiles& owner, std::string key, bool replacement)
        : owner_(owner), name_{key, key}, replacement_(replacement) {}
    void write(std::string_view bytes) override {
      if (replacement_) {
        pending_.append(bytes);
      } else {
        owner_.files[name_.host].append(bytes);
      }
    }
    void close() override {
      if (replacement_) owner_.files[name_.host] = pending_;
    }
    const FileName& name() const override { return name_; }

   private:
    MemoryFiles& owner_;
    FileName name_;
    bool replacement_;
    std::string pending_;
  };
};

class StoppedClock : public Clock {
 public:
  DateTime text_now() override { return {1988, 3, 18, 9, 5, 0}; }
  double time_of_day() override { return 9 * 3600 + 5 * 60; }
  void sleep(double) override {}
};

}  // namespace tovask::fuzz
