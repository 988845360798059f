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

}  // namespace tovask
