#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "system/files.h"

namespace tovask {

constexpr std::size_t kMaxLineLength = 255;
constexpr char kCtrlZ = 26;

// Reads text lines by the board's rule: a line ends at CR, and the LFs right after it are
// consumed; any other LF is an ordinary character; Ctrl-Z or the end of the file ends the file.
class TextReader {
 public:
  explicit TextReader(std::unique_ptr<InputFile> file);

  // The next line of at most 255 characters (the rest of a longer line begins the next one).
  // False at the end of the file.
  bool read_text_line(std::string& line);
  // The next line whole, however long (for files the run writes back as they stood).
  bool read_whole_line(std::string& line);

  const FileName& name() const { return file_->name(); }

 private:
  bool fill();
  bool at_end();
  bool read_line(std::string& line, std::size_t limit);

  std::unique_ptr<InputFile> file_;
  std::string buffer_;
  std::size_t position_ = 0;
  bool ended_ = false;
};

// A buffered writer whose content is pushed to the file whenever it can be observed: on
// flush(), close() and destruction (also while a RunError unwinds the run).
class TextWriter {
 public:
  explicit TextWriter(std::unique_ptr<OutputFile> file);
  ~TextWriter();
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  void write(std::string_view bytes);
  void end_line() { write("\r\n"); }
  void write_line(std::string_view bytes);
  void flush();
  // Flushes and finishes the file (a replacement takes the old file's place now).
  void close();
  bool is_open() const { return file_ != nullptr; }
  std::uint64_t bytes_written() const { return written_; }
  const FileName& name() const { return name_; }

 private:
  std::unique_ptr<OutputFile> file_;
  FileName name_;
  std::string buffer_;
  std::uint64_t written_ = 0;
};

}  // namespace tovask
