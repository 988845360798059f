#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovask::testing {

// The board's line rule written out byte by byte, as the reference a reader is held to: a CR
// and the LFs right after it end a line; any other LF ends a line by itself; `limit`
// characters end one (the next byte begins the next line unless it is the ending CR or LF); a
// Ctrl-Z or the end ends the file, the bytes after the last line end forming a last line.
inline std::vector<std::string> rule_lines(std::string_view bytes, std::size_t limit = 255) {
  std::vector<std::string> lines;
  std::string line;
  bool open = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == 26) break;
    if (c == '\r' || c == '\n') {
      lines.push_back(std::exchange(line, {}));
      open = false;
      if (c == '\r') {
        while (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      }
      continue;
    }
    if (line.size() == limit) lines.push_back(std::exchange(line, {}));
    line += c;
    open = true;
  }
  if (open) lines.push_back(line);
  return lines;
}

}  // namespace tovask::testing
