#pragma once

#include <map>
#include <string>

namespace tovask {

// The DOS drives of a board file: an upper-case letter and the host directory it stands for.
// A file system given one takes its drives from it alone, never from the environment.
struct DriveMap {
  std::map<char, std::string> directories;
  std::string source;  // where the map was written, for the error of a drive it lacks

  bool operator==(const DriveMap&) const = default;
};

}  // namespace tovask
