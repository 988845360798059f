#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

#include "system/files.h"

namespace tovask {

// Copies `bytes` to `out`, which has room for them; returns the end.
inline char* put(char* out, std::string_view bytes) {
  std::memcpy(out, bytes.data(), bytes.size());
  return out + bytes.size();
}

// Copies `part`, which lies in a line that ends at `line_end`, to `out`, which has room for 16
// bytes more than the part. A short part with 16 bytes of its line from its start on is
// copied as one 16-byte block (reading on inside the line, writing on inside the room): the
// many short fields of a board's lines each save a call to memcpy.
inline char* put_part(char* out, std::string_view part, const char* line_end) {
  constexpr std::ptrdiff_t kBlock = 16;
  if (part.empty()) return out;  // an empty part may point nowhere
  if (part.size() <= kBlock && line_end - part.data() >= kBlock) {
    std::memcpy(out, part.data(), kBlock);
    return out + part.size();
  }
  return put(out, part);
}

// A side output's bytes on their way to its file. The sink asks for room for the most a
// piece can take, writes it through a pointer and says where it ended; the bytes go to the
// file in chunks, so memory stays at about one chunk however large the file grows. (Writing
// through a pointer into room known to be there keeps the many small pieces of a line from
// each paying for a check and a copy.)
class StreamedOutput {
 public:
  explicit StreamedOutput(std::unique_ptr<OutputFile> file) : file_(std::move(file)) {}

  // Room for `n` more bytes.
  char* room(std::size_t n) {
    if (capacity_ - size_ < n) grow(n);
    return data_.get() + size_;
  }
  // The bytes up to `end` (in the room last given) are written; a full chunk goes to the file.
  void written(char* end) {
    size_ = static_cast<std::size_t>(end - data_.get());
    if (size_ >= kChunk) flush();
  }
  void append(std::string_view bytes) { written(put(room(bytes.size()), bytes)); }
  // The rest goes to the file, which takes its place now (a replacement on close()).
  void close() {
    if (!file_) return;
    flush();
    auto file = std::move(file_);
    file->close();
  }

 private:
  static constexpr std::size_t kChunk = 128 * 1024;

  void grow(std::size_t n) {
    const std::size_t capacity = std::max(size_ + n, kChunk + kChunk / 2);
    auto data = std::make_unique_for_overwrite<char[]>(capacity);
    if (size_ > 0) std::memcpy(data.get(), data_.get(), size_);
    data_ = std::move(data);
    capacity_ = capacity;
  }
  void flush() {
    if (!file_ || size_ == 0) return;
    file_->write(std::string_view(data_.get(), size_));
    size_ = 0;
  }

  std::unique_ptr<OutputFile> file_;
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace tovask
