#pragma once

#include <string_view>

namespace tovask {

// A FILES.BBS line describes a file when its 21st character is a digit.
inline bool is_entry_line(std::string_view line) {
  return line.size() >= 21 && line[20] >= '0' && line[20] <= '9';
}

// A line that begins with a blank, a tab or '|': below an entry line, more of its description.
inline bool is_continuation_line(std::string_view line) {
  return !line.empty() && (line[0] == ' ' || line[0] == '\t' || line[0] == '|');
}

// An entry line that begins a file's block for the FILES.BBS sort: one that does not itself
// begin like a description line.
inline bool begins_entry_block(std::string_view line) {
  return is_entry_line(line) && !is_continuation_line(line);
}

// The sort key: the first 12 characters (the DOS name field).
inline std::string_view entry_key(std::string_view line) { return line.substr(0, 12); }

// The key without its trailing blanks.
inline std::string_view name_field(std::string_view line) {
  std::string_view key = entry_key(line);
  while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
  return key;
}

}  // namespace tovask
