#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tovask::testing {

// `n` blanks.
inline std::string blanks(std::size_t n) { return std::string(n, ' '); }

// `text` filled with blanks, or cut, to exactly `width` characters.
inline std::string padded(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

// Whether `part` occurs anywhere in `text`.
inline bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Whether `text` begins with `start`.
inline bool starts_with(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

// How often `part` occurs in `text`, counting occurrences that do not overlap.
inline std::size_t count_of(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + part.size())) {
    ++n;
  }
  return n;
}

// The lines of `transcript` split at each LF (a CR stays in its line); a final LF opens no
// further line.
inline std::vector<std::string> lines_of(const std::string& transcript) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < transcript.size()) {
    std::size_t end = transcript.find('\n', start);
    if (end == std::string::npos) end = transcript.size();
    lines.push_back(transcript.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace tovask::testing
