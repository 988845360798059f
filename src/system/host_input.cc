// Reading a file named by a host path, for every platform alike: the path is resolved by the
// file system's own host_stamp() and opened through the standard library.

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "system/files.h"
#include "system/run_error.h"

namespace tovask {

namespace {

// Reads through one stream whose position read() and read_at() share. The size is the one stamped
// before opening and does not follow later changes.
class HostInput : public InputFile {
 public:
  HostInput(const std::filesystem::path& path, FileName name, std::uint64_t size)
      : stream_(path, std::ios::binary), name_(std::move(name)), size_(size) {
    // The stream itself gives no reason for a failed open, so errno is consulted; where it is 0,
    // kPathFileAccessError stands in.
    if (!stream_) {
      const int err = errno;
      throw RunError(
          err != 0 ? error_number_from_errno(err) : kPathFileAccessError,
          err != 0 ? error_text(error_number_from_errno(err)) : error_text(kPathFileAccessError),
          name_.dos, name_.host);
    }
  }

  std::size_t read(char* buffer, std::size_t n) override {
    stream_.read(buffer, static_cast<std::streamsize>(n));
    const auto got = static_cast<std::size_t>(stream_.gcount());
    if (stream_.bad()) fail();
    // A short read sets failbit and eofbit, which would block later calls. With 3 bytes left and n
    // = 8 this returns 3, and the next read returns 0.
    if (got < n) stream_.clear(stream_.rdstate() & ~std::ios::failbit & ~std::ios::eofbit);
    return got;
  }
  std::size_t read_at(std::uint64_t offset, char* buffer, std::size_t n) override {
    // Seeking does nothing on a stream in a failed state, so the state is cleared first. The
    // position moves, so a following read() continues after these bytes.
    stream_.clear();
    stream_.seekg(static_cast<std::streamoff>(offset));
    if (!stream_) fail();
    return read(buffer, n);
  }
  std::uint64_t size() override { return size_; }
  const FileName& name() const override { return name_; }
  bool try_lock() override { return true; }  // only the board's area file is locked

 private:
  [[noreturn]] void fail() {
    throw RunError(kDeviceIoError, error_text(kDeviceIoError), name_.dos, name_.host);
  }

  std::ifstream stream_;
  FileName name_;
  std::uint64_t size_;
};

}  // namespace

std::unique_ptr<InputFile> FileSystem::open_host_read(std::string_view host_path) {
  const FileStamp stamp = host_stamp(host_path);
  const FileName name{std::string(host_path), stamp.host};
  if (!stamp.exists) throw RunError(kFileNotFound, error_text(kFileNotFound), name.dos, name.host);
  if (!stamp.regular) {
    throw RunError(kPathFileAccessError, error_text(kPathFileAccessError) + " (not a file)",
                   name.dos, name.host);
  }
  // The bytes are taken as UTF-8 through char8_t, so the path does not depend on the host's narrow
  // encoding.
  const std::u8string utf8(reinterpret_cast<const char8_t*>(stamp.host.data()), stamp.host.size());
  return std::make_unique<HostInput>(std::filesystem::path(utf8), name, stamp.size);
}

}  // namespace tovask
