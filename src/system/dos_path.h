#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovask {

// A DOS path taken apart: an optional drive letter (upper case) and its names, with "\" and
// "/" as separators and empty names skipped. Throws RunError 64 for a path with no final name
// (empty, or ending in a separator) or with a character DOS forbids in a name.
struct DosPath {
  std::optional<char> drive;
  std::vector<std::string> names;
};
DosPath parse_dos_path(std::string_view dos_path);

}  // namespace tovask
