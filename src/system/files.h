#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tovask {

// A file's name as the run formed it (DOS form, for messages) and where it lies on the host.
struct FileName {
  std::string dos;
  std::string host;
};

class InputFile {
 public:
  virtual ~InputFile() = default;
  // Up to `n` bytes from the current position; 0 at the end. A read error throws RunError.
  virtual std::size_t read(char* buffer, std::size_t n) = 0;
  // Up to `n` bytes at `offset`, for fixed-record reads; fewer at the end of the file.
  virtual std::size_t read_at(std::uint64_t offset, char* buffer, std::size_t n) = 0;
  virtual std::uint64_t size() = 0;
  virtual const FileName& name() const = 0;
};

// Bytes go to the operating system as they are written: a caller buffers (TextWriter).
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  virtual void write(std::string_view bytes) = 0;
  // Finishes the file. For a replacement this is the moment it takes the old file's place;
  // a replacement destroyed without close() vanishes and leaves the old file as it was.
  virtual void close() = 0;
  virtual const FileName& name() const = 0;
};

// The files and paths of the host, addressed by DOS paths (drive letter, backslashes,
// case-insensitive names). Every failure is a RunError with the file's DOS and host names.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual std::unique_ptr<InputFile> open_read(std::string_view dos_path) = 0;
  // Creates the file empty, or empties an existing one (a case-insensitive match is replaced).
  virtual std::unique_ptr<OutputFile> create(std::string_view dos_path) = 0;
  // A new file beside an existing one that replaces it atomically on close().
  virtual std::unique_ptr<OutputFile> create_replacement(std::string_view dos_path) = 0;
  // False when the file (or a directory on its way) does not exist.
  virtual bool exists(std::string_view dos_path) = 0;
  virtual std::uint64_t file_size(std::string_view dos_path) = 0;
  virtual void remove_file(std::string_view dos_path) = 0;
  // The host path a DOS path resolves to (the name as formed where the file does not exist).
  virtual std::string host_path(std::string_view dos_path) = 0;
};

}  // namespace tovask
