#include "system/text_file.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tovask {

namespace {
// A trade between system calls per byte and the memory a run holds (one reader at a time).
constexpr std::size_t kReadChunk = 256 * 1024;
}  // namespace

TextReader::TextReader(std::unique_ptr<InputFile> file) : file_(std::move(file)) {}

// The buffer holds no Ctrl-Z: the first one ends the file, so the chunk is cut there. The rest of
// that chunk is kept aside for read_after_ctrl_z(); nothing after it is read unless that asks.
bool TextReader::fill() {
  if (ended_) return false;
  position_ = 0;
  // Made once for the file and never cleared: a read overwrites what it reports.
  if (!chunk_) chunk_.reset(new char[kReadChunk]);
  size_ = 0;
  std::size_t n = file_->read(chunk_.get(), kReadChunk);
  const void* ctrl_z = std::memchr(chunk_.get(), kCtrlZ, n);
  if (ctrl_z != nullptr) {
    const auto at = static_cast<std::size_t>(static_cast<const char*>(ctrl_z) - chunk_.get());
    after_ctrl_z_.assign(chunk_.get() + at, n - at);
    n = at;
  }
  size_ = n;
  next_cr_ = next_lf_ = kNotSearched;
  if (n == 0 || ctrl_z != nullptr) ended_ = true;
  return n > 0;
}

// Each of the two is searched for (with memchr, as fast as it gets) only once reading has
// passed the one found before, so no byte is searched twice for the same character however
// far apart CRs and LFs stand.
std::size_t TextReader::next_line_end() {
  auto find = [&](char c) {
    const void* found = std::memchr(chunk_.get() + position_, c, size_ - position_);
    return found == nullptr
               ? size_
               : static_cast<std::size_t>(static_cast<const char*>(found) - chunk_.get());
  };
  if (next_cr_ == kNotSearched || next_cr_ < position_) next_cr_ = find('\r');
  if (next_lf_ == kNotSearched || next_lf_ < position_) next_lf_ = find('\n');
  return std::min(next_cr_, next_lf_);
}

bool TextReader::at_end() { return position_ >= size_ && !fill(); }

bool TextReader::read_line(std::string& line, std::size_t limit) {
  line.clear();
  if (at_end()) return false;
  for (;;) {
    if (position_ >= size_ && !fill()) return true;
    const std::size_t span = std::min(size_ - position_, limit - line.size());
    const std::size_t taken = std::min(next_line_end() - position_, span);
    line.append(chunk_.get() + position_, taken);
    position_ += taken;
    if (taken == span) {
      if (line.size() < limit) continue;  // the buffer ran out inside the line
      // A full line ends here unless the CR or LF that ends it comes next.
      if (position_ >= size_ && !fill()) return true;
      if (chunk_[position_] != '\r' && chunk_[position_] != '\n') return true;
    }
    // A LF that no CR comes before is the whole line end.
    if (chunk_[position_++] == '\n') return true;
    // The LFs right after a CR belong to its line end.
    for (;;) {
      if (position_ >= size_ && !fill()) return true;
      if (chunk_[position_] != '\n') return true;
      ++position_;
    }
  }
}

bool TextReader::read_text_line(std::string& line) { return read_line(line, kMaxLineLength); }

// The line read_line() would give, found in place: its end (or the 255th character) and the
// whole of its line end lie in the buffer. Anything else (a line or a run of LFs that goes on
// into the next chunk) is left to read_line() from the same position.
bool TextReader::next_text_line(std::string_view& line) {
  if (at_end()) return false;
  const std::size_t size = size_;
  const std::size_t end = next_line_end();
  const std::size_t length = end - position_;
  if (length > kMaxLineLength) {
    // Cut at the 255th character; no CR or LF follows it, so the rest begins the next line.
    line = std::string_view(chunk_.get(), size_).substr(position_, kMaxLineLength);
    position_ += kMaxLineLength;
    return true;
  }
  if (end < size) {
    std::size_t after = end + 1;
    if (chunk_[end] == '\r') {
      while (after < size && chunk_[after] == '\n') ++after;
    }
    // A CR whose LFs reach the end of the chunk: more of them may follow in the next.
    if (chunk_[end] == '\n' || after < size) {
      line = std::string_view(chunk_.get(), size_).substr(position_, length);
      position_ = after;
      return true;
    }
  }
  read_line(assembled_, kMaxLineLength);
  line = assembled_;
  return true;
}

bool TextReader::read_whole_line(std::string& line) {
  return read_line(line, std::string::npos / 2);
}

std::string TextReader::read_after_ctrl_z() {
  std::string rest = std::move(after_ctrl_z_);
  after_ctrl_z_.clear();
  if (rest.empty()) return rest;
  std::size_t at = rest.size();
  for (;;) {
    rest.resize(at + kReadChunk);
    const std::size_t n = file_->read(rest.data() + at, kReadChunk);
    at += n;
    if (n == 0) break;
  }
  rest.resize(at);
  if (rest.size() == 1) rest.clear();  // a Ctrl-Z as the last byte only marks the end
  return rest;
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
  while (!bytes.empty()) {
    if (!buffer_) {
      buffer_ = std::make_unique_for_overwrite<char[]>(kChunk);
      capacity_ = kChunk;
    }
    const std::size_t take = std::min(kChunk - used_, bytes.size());
    std::memcpy(buffer_.get() + used_, bytes.data(), take);
    used_ += take;
    bytes.remove_prefix(take);
    if (used_ == kChunk) flush();
  }
}

// A line and its CR LF that fit in the buffer go in with one copy (the common case).
void TextWriter::write_line(std::string_view bytes) {
  if (buffer_ && bytes.size() + 2 <= kChunk - used_) {
    char* at = buffer_.get() + used_;
    std::memcpy(at, bytes.data(), bytes.size());
    at[bytes.size()] = '\r';
    at[bytes.size() + 1] = '\n';
    used_ += bytes.size() + 2;
    if (used_ == kChunk) flush();
    return;
  }
  write(bytes);
  write("\r\n");
}

void TextWriter::grow(std::size_t n) {
  const std::size_t capacity = std::max(used_ + n, kChunk + kChunk / 2);
  auto buffer = std::make_unique_for_overwrite<char[]>(capacity);
  if (used_ > 0) std::memcpy(buffer.get(), buffer_.get(), used_);
  buffer_ = std::move(buffer);
  capacity_ = capacity;
}

// The buffer stays for the next chunk; what failed to reach the file is dropped, so the
// destructor does not try it again.
void TextWriter::flush() {
  if (!file_ || used_ == 0) return;
  const std::size_t used = std::exchange(used_, 0);
  flushed_ += used;
  file_->write(std::string_view(buffer_.get(), used));
}

void TextWriter::close() {
  if (!file_) return;
  flush();
  auto file = std::move(file_);
  file->close();
}

}  // namespace tovask
