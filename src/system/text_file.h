#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "system/files.h"

namespace tovask {

constexpr std::size_t kMaxLineLength = 255;
constexpr char kCtrlZ = 26;

// Reads text lines by the board's rule: a line ends at a CR, and the LFs right after it belong
// to that line end; a LF anywhere else ends a line by itself (so LF-only files read line by
// line, and "A LF LF B" is "A", "", "B"); Ctrl-Z or the end of the file ends the file.
class TextReader {
 public:
  explicit TextReader(std::unique_ptr<InputFile> file);

  // The next line of at most 255 characters (the rest of a longer line begins the next one,
  // unless the CR or LF that ends the line comes right after the 255th character).
  // False at the end of the file.
  bool read_text_line(std::string& line);
  // The same line as a view, of the read buffer where the line and its line end lie whole in
  // it (no copy), else of a copy; valid until the next read.
  bool next_text_line(std::string_view& line);
  // The next line whole, however long (for files the run writes back as they stood).
  bool read_whole_line(std::string& line);
  // Once a read has returned false: the Ctrl-Z that ended the file and every byte after it,
  // read now to the end of the file, for a rewrite that keeps them. Empty when the file ended
  // without a Ctrl-Z or the Ctrl-Z was its last byte, and on every later call.
  std::string read_after_ctrl_z();

  const FileName& name() const { return file_->name(); }

 private:
  bool fill();
  bool at_end();
  bool read_line(std::string& line, std::size_t limit);
  // The index of the first CR or LF at or after position_, or size_.
  std::size_t next_line_end();

  static constexpr std::size_t kNotSearched = static_cast<std::size_t>(-1);

  std::unique_ptr<InputFile> file_;
  // The chunk last read: its first size_ bytes (one buffer for the file, made at the first read).
  std::unique_ptr<char[]> chunk_;
  std::size_t size_ = 0;
  std::size_t position_ = 0;
  // The first CR and the first LF found at or after some earlier position_ (size_
  // when there is none), kept until reading passes them.
  std::size_t next_cr_ = kNotSearched;
  std::size_t next_lf_ = kNotSearched;
  bool ended_ = false;
  std::string after_ctrl_z_;  // from the Ctrl-Z to the end of the chunk it was found in
  std::string assembled_;     // a line next_text_line() could not show in place
};

// A buffered writer whose content is pushed to the file whenever it can be observed: on
// flush(), close() and destruction (also while a RunError unwinds the run). The bytes go to
// the file in chunks of about 128 KiB, so memory stays at about one chunk however large the
// file grows.
class TextWriter {
 public:
  explicit TextWriter(std::unique_ptr<OutputFile> file);
  ~TextWriter();
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  void write(std::string_view bytes);
  void end_line() { write("\r\n"); }
  void write_line(std::string_view bytes);
  // For a writer of many small pieces (the side outputs): room for `n` more bytes, to be
  // written through the pointer, and then where they ended (in the room last given). Writing
  // into room known to be there keeps the pieces of a line from each paying for a check and
  // a copy.
  char* room(std::size_t n) {
    if (capacity_ - used_ < n) grow(n);
    return buffer_.get() + used_;
  }
  void written(char* end) {
    used_ = static_cast<std::size_t>(end - buffer_.get());
    if (used_ >= kChunk) flush();
  }
  void flush();
  // Drops the bytes that wait for the file, so that destruction writes nothing more: for a
  // writer whose file is left unfinished (a replacement never committed, whose temporary goes
  // with it).
  void discard() { used_ = 0; }
  // Flushes and finishes the file (a replacement takes the old file's place now).
  void close();
  bool is_open() const { return file_ != nullptr; }
  std::uint64_t bytes_written() const { return flushed_ + used_; }
  const FileName& name() const { return name_; }

 private:
  // A trade between system calls per byte and the memory a run holds (a few writers at a time).
  static constexpr std::size_t kChunk = 128 * 1024;

  // Makes the buffer hold used_ + n bytes at least.
  void grow(std::size_t n);

  std::unique_ptr<OutputFile> file_;
  FileName name_;
  // Made at the first write: one chunk for write(), one and a half (or as much as a piece
  // needs) once room() asks for more; its first used_ bytes wait for the file, fewer than
  // kChunk between calls.
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
  std::uint64_t flushed_ = 0;  // bytes handed to the file
};

}  // namespace tovask
