#include "system/scratch_file.h"

#include <algorithm>
#include <cstring>

namespace tovask {

namespace {

class MemoryScratchFile : public ScratchFile {
 public:
  void write(std::string_view bytes) override { bytes_.append(bytes); }
  std::size_t read_at(std::uint64_t offset, char* buffer, std::size_t n) override {
    if (offset >= bytes_.size()) return 0;
    const std::size_t count = std::min<std::size_t>(n, bytes_.size() - offset);
    std::memcpy(buffer, bytes_.data() + offset, count);
    return count;
  }
  std::uint64_t size() const override { return bytes_.size(); }

 private:
  std::string bytes_;
};

}  // namespace

std::unique_ptr<ScratchFile> memory_scratch_file() { return std::make_unique<MemoryScratchFile>(); }

}  // namespace tovask
