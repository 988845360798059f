/*
 * Builds the input a board test needs and runs the program on it. The text helpers only make
 * strings; write_areas() joins area records into fileinfo.sys in the board's directory. run() then
 * hands the board's platform to run_main(), so the files a run is to find are written first.
 */
#include "support/board.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <utility>

#include "run/tovask_main.h"

namespace tovask::testing {

// The result is 221 bytes for any input: name and path are cut at 60 bytes and each replace()
// swaps equal lengths. Bytes not set here stay zero.
std::string area_record(const AreaSpec& area) {
  std::string record(221, '\0');
  const auto level = static_cast<std::uint16_t>(area.security_level);
  // Low byte first: level 300 (0x012c) is stored as 2c 01, and -1 as ff ff.
  record[1] = static_cast<char>(level & 0xff);
  record[2] = static_cast<char>(level >> 8);
  const std::size_t name_size = std::min<std::size_t>(area.name.size(), 60);
  // A length of 0 or more is stored as given, even when it disagrees with the name.
  record[3] = static_cast<char>(area.name_length >= 0 ? area.name_length : int(name_size));
  record.replace(4, name_size, area.name.substr(0, name_size));
  const std::size_t path_size = std::min<std::size_t>(area.path.size(), 60);
  record[64] = static_cast<char>(path_size);
  record.replace(65, path_size, area.path.substr(0, path_size));
  return record;
}

std::string fileinfo_bytes(const std::vector<AreaSpec>& areas) {
  std::string bytes;
  for (const auto& area : areas) bytes += area_record(area);
  return bytes;
}

std::string crlf(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (auto line : lines) {
    text.append(line);
    text += "\r\n";
  }
  return text;
}

std::string crlf(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

std::string entry(std::string_view name, std::string_view size, std::string_view description,
                  std::string_view date) {
  std::string line(name);
  line.resize(13, ' ');
  std::string sized(size);
  // Padding to 8 after the 13 name columns ends the size in column 21: "12345" gets three blanks.
  if (sized.size() < 8) sized.insert(0, 8 - sized.size(), ' ');
  line += sized + "  ";
  line += date;
  line.resize(33, ' ');
  line += description;
  return line;
}

// Members are initialised in declared order, so dir exists before files takes its path. The
// clock's text, 9:05, and its 32700 seconds agree.
Board::Board()
    : files(dir.str(), [](std::string_view) { return std::optional<std::string>(); }),
      clock(DateTime{1988, 3, 18, 9, 5, 0}, 9 * 3600 + 5 * 60),
      platform{screen, clock, files, shell} {}

void Board::write_areas(const std::vector<AreaSpec>& areas) const {
  dir.write("fileinfo.sys", fileinfo_bytes(areas));
}

namespace {

class FileInPlace : public OutputFile {
 public:
  FileInPlace(int fd, FileName name) : fd_(fd), name_(std::move(name)) {}
  ~FileInPlace() override { close(); }
  FileInPlace(const FileInPlace&) = delete;
  FileInPlace& operator=(const FileInPlace&) = delete;

  void write(std::string_view bytes) override {
    while (!bytes.empty()) {
      // A call may take only part of the bytes; the rest goes round again.
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw std::runtime_error("cannot write " + name_.host);
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  void close() override {
    // Setting fd_ to -1 lets the destructor run after an explicit close() without closing a reused
    // descriptor number.
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }
  const FileName& name() const override { return name_; }

 private:
  int fd_;
  FileName name_;
};

}  // namespace

std::unique_ptr<OutputFile> Board::create_file(std::string_view relative) const {
  const std::string host = (dir.path() / relative).string();
  const int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw std::runtime_error("cannot create " + host);
  return std::make_unique<FileInPlace>(fd, FileName{std::string(relative), host});
}

int Board::run(std::string_view command_tail) { return run_main(command_tail, platform); }

}  // namespace tovask::testing
