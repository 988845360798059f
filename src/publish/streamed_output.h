#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace tovask {

// The side outputs write their pieces straight into the room a TextWriter gives
// (system/text_file.h); these copy the pieces there.

// Copies `bytes` to `out`, which has room for them; returns the end.
inline char* put(char* out, std::string_view bytes) {
  std::memcpy(out, bytes.data(), bytes.size());
  return out + bytes.size();
}

// Copies `part`, which lies in a line that ends at `line_end`, to `out`, which has room for 16
// bytes more than the part. A short part with 16 bytes of its line from its start on is
// copied as one 16-byte block (reading on inside the line, writing on inside the room): the
// many short fields of a board's lines each save a call to memcpy.
inline char* put_part(char* out, std::string_view part, const char* line_end) {
  constexpr std::ptrdiff_t kBlock = 16;
  if (part.empty()) return out;  // an empty part may point nowhere
  if (part.size() <= kBlock && line_end - part.data() >= kBlock) {
    std::memcpy(out, part.data(), kBlock);
    return out + part.size();
  }
  return put(out, part);
}

}  // namespace tovask
