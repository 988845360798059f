/*
 * Keeps spilled bytes in a string or in a stdio stream, behind one interface that appends and
 * reads at an offset. Writes go to the end whatever was read in between, and a read at or past the
 * end returns 0. The stdio kind has one stream position for both directions, so it notes whether
 * that position is still at the end and seeks when it is not.
 */
#include "system/scratch_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#include "system/run_error.h"

namespace tovask {

namespace {

class MemoryScratchFile : public ScratchFile {
 public:
  void write(std::string_view bytes) override { bytes_.append(bytes); }
  std::size_t read_at(std::uint64_t offset, char* buffer, std::size_t n) override {
    // This also keeps the subtraction below from wrapping round. With 10 bytes held, offset 8 and
    // n 5 give a count of 2.
    if (offset >= bytes_.size()) return 0;
    const std::size_t count = std::min<std::size_t>(n, bytes_.size() - offset);
    std::memcpy(buffer, bytes_.data() + offset, count);
    return count;
  }
  std::uint64_t size() const override { return bytes_.size(); }

 private:
  std::string bytes_;
};

class StdioScratchFile : public ScratchFile {
 public:
  StdioScratchFile(std::FILE* file, std::string path) : file_(file), path_(std::move(path)) {}
  // The stream is closed first because some hosts refuse to remove an open file.
  ~StdioScratchFile() override {
    std::fclose(file_);
    std::remove(path_.c_str());
  }
  // A copy would close the same stream and remove the same path a second time.
  StdioScratchFile(const StdioScratchFile&) = delete;
  StdioScratchFile& operator=(const StdioScratchFile&) = delete;

  void write(std::string_view bytes) override {
    // A stream that has been read is placed again before it is written (and the other way).
    if (!at_end_ && std::fseek(file_, 0, SEEK_END) != 0) fail("writing");
    at_end_ = true;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) fail("writing");
    size_ += bytes.size();
  }
  std::size_t read_at(std::uint64_t offset, char* buffer, std::size_t n) override {
    if (offset >= size_ || n == 0) return 0;
    // The C library places a stream by a long: a host whose long is 32 bits reads no further.
    if (offset > static_cast<std::uint64_t>(LONG_MAX)) {
      throw RunError(kOverflow, error_text(kOverflow) + " (a scratch file too large to read here)",
                     path_, path_);
    }
    // Cleared before the seek, so that after a failed read the next write still seeks to the end.
    at_end_ = false;
    if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) fail("reading");
    const std::size_t got =
        std::fread(buffer, 1, std::min<std::uint64_t>(n, size_ - offset), file_);
    if (got == 0 && std::ferror(file_)) fail("reading");
    return got;
  }
  std::uint64_t size() const override { return size_; }

 private:
  // The C standard doesn't require the stream calls to set errno, so zero falls back to 57.
  [[noreturn]] void fail(const char* what) {
    const int number = errno != 0 ? error_number_from_errno(errno) : kDeviceIoError;
    throw RunError(number, error_text(number) + " (" + what + " a scratch file)", path_, path_);
  }

  std::FILE* file_;
  std::string path_;
  std::uint64_t size_ = 0;
  // True at first, as a new file is empty and its start is its end.
  bool at_end_ = true;
};

}  // namespace

// The counter is shared by the whole process and starts again at 1 in the next one, so names left
// in the directory are stepped over: with .scratch-1 and .scratch-2 there, the first call makes
// .scratch-3. A failed fopen throws at once; only a taken or unreadable name leads to another try.
std::unique_ptr<ScratchFile> stdio_scratch_file(std::string_view host_dir) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::filesystem::path path =
        std::filesystem::path(std::string(host_dir)) / (".scratch-" + std::to_string(++counter));
    std::error_code error;
    if (std::filesystem::exists(path, error) || error) continue;
    const std::string name = path.string();
    if (std::FILE* file = std::fopen(name.c_str(), "w+b")) {
      return std::make_unique<StdioScratchFile>(file, name);
    }
    const int number = error_number_from_errno(errno);
    throw RunError(number, error_text(number) + " (making a scratch file)", name, name);
  }
  const std::string dir(host_dir);
  throw RunError(kFileAlreadyExists, error_text(kFileAlreadyExists) + " (making a scratch file)",
                 dir, dir);
}

std::unique_ptr<ScratchFile> memory_scratch_file() { return std::make_unique<MemoryScratchFile>(); }

}  // namespace tovask
