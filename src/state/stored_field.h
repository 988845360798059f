#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "system/cp437.h"

// The stored form of an entry's fields, which the state's index keeps and its file holds: shared
// by entry_index.cc and state_file.cc alone.
namespace tovask::stored_field {

constexpr std::size_t kFieldLimit = 255;  // a name or a size text longer than this is not kept

// A stored field: the bytes the file's columns and lines cannot hold as "?"; a name (an area
// path or a file name) upper-cased.
struct StoredBytes {
  char name[256];
  char text[256];
  StoredBytes() {
    for (int b = 0; b < 256; ++b) {
      const char c = static_cast<char>(b);
      const bool kept = c != '\t' && c != '\r' && c != '\n';
      name[b] = kept ? to_upper_cp437(c) : '?';
      text[b] = kept ? c : '?';
    }
  }
};
inline const StoredBytes kStored;

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// Whether a word of 8 bytes holds a byte below 0x20; and one above 0x60 (0x80 and up among
// them). The bytes from 0x20 to 0x60 are their own stored form in a name, and every byte but a
// control character in a text.
constexpr std::uint64_t control_in(std::uint64_t w) { return (w - 0x20 * kOnes) & ~w & kHighBits; }
constexpr std::uint64_t above_0x60_in(std::uint64_t w) {
  return ((w + 0x1f * kOnes) | w) & kHighBits;
}

template <bool kName>
inline bool stored_as_is(const char* p, std::size_t n) {
  const auto outside = [](std::uint64_t w) {
    return kName ? (control_in(w) | above_0x60_in(w)) : control_in(w);
  };
  std::uint64_t w = 0;
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
      std::memcpy(&w, p + i, 8);
      if (outside(w) != 0) return false;
    }
    std::memcpy(&w, p + n - 8, 8);
    return outside(w) == 0;
  }
  if (n >= 4) {
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + n - 4, 4);
    return outside((static_cast<std::uint64_t>(a) << 32) | b) == 0;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (c < 0x20 || (kName && c > 0x60)) return false;
  }
  return true;
}

// The stored form of a field of at most 256 bytes: the text itself where it is its own stored
// form, else made in `buffer`.
template <bool kName>
inline std::string_view stored(std::string_view text, char* buffer) {
  if (stored_as_is<kName>(text.data(), text.size())) return text;
  const char* table = kName ? kStored.name : kStored.text;
  for (std::size_t i = 0; i < text.size(); ++i) {
    buffer[i] = table[static_cast<unsigned char>(text[i])];
  }
  return std::string_view(buffer, text.size());
}

inline void store_form(std::string_view text, std::string& out) {
  out.resize(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    out[i] = kStored.name[static_cast<unsigned char>(text[i])];
  }
}

// Copies `n` bytes where both ends have 16 bytes to spare past them.
inline void copy_short(char* to, const char* from, std::size_t n) {
  if (n <= 16) {
    std::memcpy(to, from, 16);
  } else {
    std::memcpy(to, from, n);
  }
}

}  // namespace tovask::stored_field
