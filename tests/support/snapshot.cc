#include "support/snapshot.h"

#include <system_error>

#include "support/temp_dir.h"

namespace tovask::testing {

namespace fs = std::filesystem;

Snapshot snapshot(const fs::path& root) {
  Snapshot result;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::end(it); it.increment(ec)) {
    const std::string relative = it->path().lexically_relative(root).string();
    const fs::file_status status = it->symlink_status();
    if (fs::is_symlink(status)) {
      result[relative] = "link to " + fs::read_symlink(it->path()).string();
    } else if (fs::is_directory(status)) {
      result[relative] = "directory";
    } else if (fs::is_regular_file(status)) {
      const std::string bytes = read_file(it->path());
      // The board's lock file, which a run makes empty where it is missing and leaves there:
      // no change to the board while it stays empty.
      if (relative == "tovask.lock" && bytes.empty()) continue;
      result[relative] = "file: " + bytes;
    } else {
      result[relative] = "special";
    }
  }
  return result;
}

}  // namespace tovask::testing
