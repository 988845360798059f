#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tovask {

// The small filled square (code page 437 character 254) that starts progress lines.
constexpr char kSquare = static_cast<char>(254);
constexpr char kFormFeed = 12;

// Each byte's capital: a to z, and the seven accented lower-case letters of code page 437, to
// their capitals; every other byte as it is.
inline constexpr std::array<unsigned char, 256> kUpperCp437 = [] {
  std::array<unsigned char, 256> upper{};
  for (std::size_t b = 0; b < upper.size(); ++b) upper[b] = static_cast<unsigned char>(b);
  for (std::size_t b = 'a'; b <= 'z'; ++b) upper[b] = static_cast<unsigned char>(b - 'a' + 'A');
  upper[132] = 142;  // a umlaut
  upper[148] = 153;  // o umlaut
  upper[129] = 154;  // u umlaut
  upper[130] = 144;  // e acute
  upper[164] = 165;  // n tilde
  upper[134] = 143;  // a ring
  upper[135] = 128;  // c cedilla
  return upper;
}();
inline char to_upper_cp437(char c) {
  return static_cast<char>(kUpperCp437[static_cast<unsigned char>(c)]);
}
std::string to_upper_cp437(std::string_view text);
// Equal when upper-cased alike.
bool equal_ignoring_case(std::string_view a, std::string_view b);

// The UTF-8 form of one code page 437 byte, as a terminal shows it.
std::string_view cp437_to_utf8(unsigned char c);
// The whole text in UTF-8, byte by byte as above.
std::string cp437_text_to_utf8(std::string_view cp437);
// The other way: every character of the UTF-8 text to the code page 437 byte that shows it (a
// blank to 32, the no-break space to 255). Nothing when a character has no such byte, or the
// text is not UTF-8. Byte 0, which shows as a blank too, has no character of its own here.
std::optional<std::string> utf8_to_cp437(std::string_view utf8);

// The length of the well-formed UTF-8 sequence of two to four bytes at the start of `text`
// (no overlong form, no surrogate, nothing past U+10FFFF); 0 when none starts there.
std::size_t utf8_sequence_length(std::string_view text);

}  // namespace tovask
