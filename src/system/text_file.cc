#include "system/text_file.h"

namespace tovask {

namespace {
constexpr std::size_t kReadChunk = 64 * 1024;
constexpr std::size_t kWriteChunk = 64 * 1024;
}  // namespace

TextReader::TextReader(std::unique_ptr<InputFile> file) : file_(std::move(file)) {}

bool TextReader::fill() {
  if (ended_) return false;
  buffer_.resize(kReadChunk);
  std::size_t n = file_->read(buffer_.data(), buffer_.size());
  buffer_.resize(n);
  position_ = 0;
  if (n == 0) ended_ = true;
  return n > 0;
}

bool TextReader::at_end() {
  if (position_ >= buffer_.size() && !fill()) return true;
  if (buffer_[position_] == kCtrlZ) {
    ended_ = true;
    buffer_.clear();
    position_ = 0;
    return true;
  }
  return false;
}

bool TextReader::read_line(std::string& line, std::size_t limit) {
  line.clear();
  if (at_end()) return false;
  for (;;) {
    if (position_ >= buffer_.size() && !fill()) return true;
    const char* begin = buffer_.data() + position_;
    const char* end = buffer_.data() + buffer_.size();
    const char* p = begin;
    std::size_t room = limit - line.size();
    if (static_cast<std::size_t>(end - p) > room) end = p + room;
    while (p < end && *p != '\r' && *p != kCtrlZ) ++p;
    line.append(begin, p);
    position_ += static_cast<std::size_t>(p - begin);
    if (p < buffer_.data() + buffer_.size()) {
      if (*p == kCtrlZ) {
        ended_ = true;
        buffer_.clear();
        position_ = 0;
        return true;
      }
      if (*p == '\r') {
        ++position_;
        // The LFs right after the CR belong to the line end.
        for (;;) {
          if (position_ >= buffer_.size() && !fill()) return true;
          if (buffer_[position_] != '\n') return true;
          ++position_;
        }
      }
    }
    if (line.size() >= limit) {
      // A full line ends here unless the CR that ends it comes next.
      if (position_ >= buffer_.size() && !fill()) return true;
      if (buffer_[position_] == '\r') continue;
      return true;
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
  write(bytes);
  end_line();
}

void TextWriter::flush() {
  if (!file_ || buffer_.empty()) return;
  std::string pending;
  pending.swap(buffer_);
  file_->write(pending);
}

void TextWriter::close() {
  if (!file_) return;
  flush();
  auto file = std::move(file_);
  file->close();
}

}  // namespace tovask
