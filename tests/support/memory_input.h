#pragma once

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "system/files.h"

namespace tovask::testing {

// Bytes in memory as an input file, handed out at most `chunk` at a time (by both reads) so that
// lines and records cross a reader's buffer boundaries.
class MemoryInput : public InputFile {
 public:
  explicit MemoryInput(std::string bytes,
                       std::size_t chunk = std::numeric_limits<std::size_t>::max(),
                       FileName name = {"FILES.BBS", "/tmp/FILES.BBS"})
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
  bool try_lock() override { return true; }

 private:
  std::string bytes_;
  std::size_t chunk_;
  std::size_t position_ = 0;
  FileName name_;
};

}  // namespace tovask::testing
