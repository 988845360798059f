#include "system/text_file.h"

#include <algorithm>
#include <cstring>

namespace tovask {

namespace {
// Both sizes are a trade between system calls per byte and the memory a run holds (one reader
// and a few writers at a time).
constexpr std::size_t kReadChunk = 64 * 1024;
constexpr std::size_t kWriteChunk = 128 * 1024;
}  // namespace

TextReader::TextReader(std::unique_ptr<InputFile> file) : file_(std::move(file)) {}

// The buffer holds no Ctrl-Z: the first one ends the file, so the chunk is cut there and nothing
// after it is read.
bool TextReader::fill() {
  if (ended_) return false;
  position_ = 0;
  // Growing back to a whole chunk zero-fills only what the last, short read left unused.
  buffer_.resize(kReadChunk);
  std::size_t n = 0;
  try {
    n = file_->read(buffer_.data(), buffer_.size());
  } catch (...) {
    buffer_.clear();
    throw;
  }
  const void* ctrl_z = std::memchr(buffer_.data(), kCtrlZ, n);
  if (ctrl_z != nullptr)
    n = static_cast<std::size_t>(static_cast<const char*>(ctrl_z) - buffer_.data());
  buffer_.resize(n);
  if (n == 0 || ctrl_z != nullptr) ended_ = true;
  return n > 0;
}

bool TextReader::at_end() { return position_ >= buffer_.size() && !fill(); }

bool TextReader::read_line(std::string& line, std::size_t limit) {
  line.clear();
  if (at_end()) return false;
  for (;;) {
    if (position_ >= buffer_.size() && !fill()) return true;
    const char* begin = buffer_.data() + position_;
    const std::size_t span = std::min(buffer_.size() - position_, limit - line.size());
    const char* cr = static_cast<const char*>(std::memchr(begin, '\r', span));
    const std::size_t taken = cr != nullptr ? static_cast<std::size_t>(cr - begin) : span;
    line.append(begin, taken);
    position_ += taken;
    if (cr == nullptr) {
      if (line.size() < limit) continue;  // the buffer ran out inside the line
      // A full line ends here unless the CR that ends it comes next.
      if (position_ >= buffer_.size() && !fill()) return true;
      if (buffer_[position_] != '\r') return true;
    }
    ++position_;
    // The LFs right after the CR belong to the line end.
    for (;;) {
      if (position_ >= buffer_.size() && !fill()) return true;
      if (buffer_[position_] != '\n') return true;
      ++position_;
    }
  }
}

bool TextReader::read_text_line(std::string& line) { return read_line(line, kMaxLineLength); }

bool TextReader::read_whole_line(std::string& line) {
  return read_line(line, std::string::npos / 2);
}

TextWriter::TextWriter(std::unique_ptr<OutputFile> file)
    : file_(std::move(file)), name_(file_->name()) {}

TextWriter::~TextWriter() {
  if (!file_) return;
  try {
    flush();
  } catch (...) {
    // The run is already stopping on its first error; that one is reported.
  }
}

void TextWriter::write(std::string_view bytes) {
  buffer_.append(bytes);
  written_ += bytes.size();
  if (buffer_.size() >= kWriteChunk) flush();
}

void TextWriter::write_line(std::string_view bytes) {
  buffer_.append(bytes);
  buffer_.append("\r\n", 2);
  written_ += bytes.size() + 2;
  if (buffer_.size() >= kWriteChunk) flush();
}

// The buffer keeps its capacity from chunk to chunk; what failed to reach the file is dropped,
// so the destructor does not try it again.
void TextWriter::flush() {
  if (!file_ || buffer_.empty()) return;
  try {
    file_->write(buffer_);
  } catch (...) {
    buffer_.clear();
    throw;
  }
  buffer_.clear();
}

void TextWriter::close() {
  if (!file_) return;
  flush();
  auto file = std::move(file_);
  file->close();
}

}  // namespace tovask
