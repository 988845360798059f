/*
 * Folds case in code page 437 text and converts it to and from UTF-8. One table of glyphs serves
 * both directions: it is indexed by byte on the way out, and turned into a lookup map on the way
 * back. The case functions work byte by byte through the header's capital table, so a text keeps
 * its length. The UTF-8 length check stands apart and uses neither table.
 */
#include "system/cp437.h"

#include <array>
#include <string>
#include <unordered_map>

namespace tovask {

namespace {

// What a PC screen shows for each byte: the graphic glyphs in place of the control codes,
// a blank for 0, and 255 as a no-break space.
// clang-format off
constexpr std::array<std::string_view, 256> kCp437Utf8 = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",  // 00
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",  // 10
    " ", "!", "\"", "#", "$", "%", "&", "'", "(", ")", "*", "+", ",", "-", ".", "/",  // 20
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", ":", ";", "<", "=", ">", "?",  // 30
    "@", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O",  // 40
    "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "[", "\\", "]", "^", "_",  // 50
    "`", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o",  // 60
    "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z", "{", "|", "}", "~", "⌂",  // 70
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",  // 80
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",  // 90
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",  // A0
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",  // B0
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",  // C0
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",  // D0
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",  // E0
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", "\xC2\xA0",  // F0
};
// clang-format on

}  // namespace

std::string to_upper_cp437(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = to_upper_cp437(c);
  return upper;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  // Upper-casing maps one byte to one byte, so texts of different lengths cannot match.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (to_upper_cp437(a[i]) != to_upper_cp437(b[i])) return false;
  }
  return true;
}

std::string_view cp437_to_utf8(unsigned char c) { return kCp437Utf8[c]; }

std::string cp437_text_to_utf8(std::string_view cp437) {
  std::string utf8;
  // A lower bound: each byte becomes one to three bytes of UTF-8, and the string grows as needed.
  utf8.reserve(cp437.size());
  for (const char c : cp437) utf8 += cp437_to_utf8(static_cast<unsigned char>(c));
  return utf8;
}

std::optional<std::string> utf8_to_cp437(std::string_view utf8) {
  // Built once, at the first call. The keys are views of string literals, which last for the whole
  // run.
  static const std::unordered_map<std::string_view, char> bytes = [] {
    std::unordered_map<std::string_view, char> map;
    // Starts at 1 because bytes 0 and 32 both show a blank and emplace keeps the first entry; from
    // 0, a blank would become byte 0.
    for (int byte = 1; byte < 256; ++byte) {
      map.emplace(kCp437Utf8[static_cast<std::size_t>(byte)], static_cast<char>(byte));
    }
    return map;
  }();
  std::string cp437;
  cp437.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    // Only a guess from the lead byte. A stray continuation byte counts as 2, and the lookup then
    // refuses it because no key starts with one.
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (i + length > utf8.size()) return std::nullopt;
    const auto found = bytes.find(utf8.substr(i, length));
    // Control characters end here too: the table holds glyphs in their place, so a text with a
    // line feed gives nothing.
    if (found == bytes.end()) return std::nullopt;
    cp437 += found->second;
    i += length;
  }
  return cp437;
}

std::size_t utf8_sequence_length(std::string_view text) {
  if (text.empty()) return 0;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;  // the range of the byte after the lead
  // C0 and C1 are left out, as they could only begin an overlong form.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // The second byte alone settles the special cases: after E0 or F0 a low one would be overlong,
    // after ED a high one a surrogate, and after F4 a high one would pass U+10FFFF.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    // A one-byte ASCII character also gives 0, so callers must handle it themselves.
    return 0;
  }
  // The size test comes first so that byte(1) is never read past the end.
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace tovask
