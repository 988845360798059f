#pragma once

// Helpers shared by the fuzz targets: bytes in memory as files, a stopped clock, and the
// board's line rule written out byte by byte as the reference the reader is held to.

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

#include "system/clock.h"
#include "system/cp437.h"
#include "system/files.h"
#include "system/run_error.h"

namespace tovask::fuzz {

// Stops the fuzzer with a finding: the input that reached it is saved as a crash.
#define TOVASK_FUZZ_CHECK(condition)                                                     \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

// Bytes in memory, handed out at most `chunk` at a time.
class MemoryInput : public InputFile {
 public:
  MemoryInput(std::string bytes, std::size_t chunk, FileName name)
      : bytes_(std::move(bytes)), chunk_(std::max<std::size_t>(chunk, 1)), name_(std::move(name)) {}
  std::size_t read(char* buffer, std::size_t n) override {
    const std::size_t count = std::min({n, chunk_, bytes_.size() - position_});
    std::memcpy(buffer, bytes_.data() + position_, count);
    position_ += count;
    return count;
  }
  std::size_t read_at(std::uint64_t offset, char* buffer, std::size_t n) override {
    if (offset >= bytes_.size()) return 0;
    const std::size_t count = std::min<std::size_t>({n, chunk_, bytes_.size() - offset});
    std::memcpy(buffer, bytes_.data() + offset, count);
    return count;
  }
  std::uint64_t size() override { return bytes_.size(); }
  const FileName& name() const override { return name_; }

 private:
  std::string bytes_;
  std::size_t chunk_;
  std::size_t position_ = 0;
  FileName name_;
};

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

// The board's line rule, byte by byte: a CR and the LFs right after it end a line; `limit`
// characters end one (the next byte begins the next line unless it is the ending CR); a
// Ctrl-Z or the end ends the file, the bytes after the last CR forming a last line.
inline std::vector<std::string> rule_lines(std::string_view bytes, std::size_t limit) {
  std::vector<std::string> lines;
  std::string line;
  bool open = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == 26) break;
    if (c == '\r') {
      lines.push_back(std::exchange(line, {}));
      open = false;
      while (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      continue;
    }
    if (line.size() == limit) lines.push_back(std::exchange(line, {}));
    line += c;
    open = true;
  }
  if (open) lines.push_back(line);
  return lines;
}

}  // namespace tovask::fuzz
