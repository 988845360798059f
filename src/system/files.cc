#include "system/files.h"

#include "system/cp437.h"

namespace tovask {

bool FileStamp::same_file(const FileStamp& other) const {
  if (exists && other.exists) return device == other.device && inode == other.inode;
  if (exists || other.exists) return false;
  return equal_ignoring_case(host, other.host);
}

}  // namespace tovask
