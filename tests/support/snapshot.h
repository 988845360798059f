#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace tovask::testing {

// Every path under a directory as what it is: a file's bytes, a link's target, a directory,
// or "special" (a FIFO, a socket, a device). Two snapshots compare equal when a run changed
// nothing there, debris included. An empty tovask.lock at the top, the lock file a run makes
// and leaves, is left out.
using Snapshot = std::map<std::string, std::string>;
Snapshot snapshot(const std::filesystem::path& root);

}  // namespace tovask::testing
