#pragma once

#include <filesystem>

namespace tovask::testing {

// Real FILES.BBS files from real boards, in the shared folder beside the source tree (in CI
// too); a test that reads them skips when the folder is not there.
inline std::filesystem::path corpus_directory() {
  return std::filesystem::path(TOVASK_SOURCE_DIR) / ".." / "shared" / "corpus" / "files-bbs";
}

}  // namespace tovask::testing
