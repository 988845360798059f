#include "system/files.h"

#include "system/cp437.h"

namespace tovask {

bool FileStamp::same_file(const FileStamp& other) const {
  if (exists && other.exists) return device == other.device && inode == other.inode;
  if (exists || other.exists) return false;
  if (directory_inode != 0 && other.directory_inode != 0) {
    return directory_device == other.directory_device && directory_inode == other.directory_inode &&
           equal_ignoring_case(name, other.name);
  }
  return equal_ignoring_case(host, other.host);
}

std::unique_ptr<InputFile> FileSystem::open_lock_file(std::string_view dos_path) {
  if (!exists(dos_path)) create_replacement(dos_path)->close();
  return open_read(dos_path);
}

std::string read_first_bytes(InputFile& file, std::uint64_t length) {
  std::string bytes(static_cast<std::size_t>(length), '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    const std::size_t n = file.read_at(got, bytes.data() + got, bytes.size() - got);
    if (n == 0) break;
    got += n;
  }
  bytes.resize(got);
  return bytes;
}

}  // namespace tovask
