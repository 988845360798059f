#pragma once

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "filelists/modern_line.h"
#include "publish/streamed_output.h"
#include "system/calendar.h"
#include "system/clock.h"

namespace tovask {

// Text from the board's files for the web outputs, in one pass: code page 437 to UTF-8 by the
// full 256-character table as a PC screen shows it (box drawing stays box drawing, 0x01 to
// 0x1F are the glyphs "☺☻♥..▲▼", 0x7F is "⌂"), an ANSI escape sequence (ESC [ ... final) left
// out whole, and what the format reserves escaped. A tab stays a tab (JSON: \t); the line ends
// CR and LF, Ctrl-Z (the end of a file's text) and 0 are left out; an ESC that starts no
// sequence shows as its glyph "←". Each writes to `out`, which has room for the text times the
// growth, and returns the end.

// For HTML text and attribute values: & < > " and ' as character references ("&quot;").
constexpr std::size_t kHtmlTextGrowth = 6;
char* put_html_text(char* out, std::string_view cp437);
// The inside of a JSON string: " and \ escaped, tab as \t (a letter takes 3 bytes in UTF-8).
constexpr std::size_t kJsonTextGrowth = 3;
char* put_json_text(char* out, std::string_view cp437);

// Whether the text is printable ASCII without any byte that either format escapes: such text
// (most of a FILES.BBS) goes into both as it is, and its parts can be copied with put().
bool is_plain_web_text(std::string_view cp437);

// Where the escape sequence that starts with the ESC at `pos` ends: after the final byte of
// an ESC [ sequence (or where an unfinished one stops), otherwise right after the ESC.
std::size_t escape_sequence_end(std::string_view text, std::size_t pos);

// The decimal digits of an entry's size, as to_chars writes them (room for 20 bytes and the
// 16 that put_part() may write past a part). A size written in plain digits without a
// leading zero ("12345", most of them) is those digits already: they are copied from the
// line that ends at `line_end`.
inline char* put_size_digits(char* out, std::uint64_t size, std::string_view size_text,
                             const char* line_end) {
  const std::size_t n = size_text.size();
  // The reading takes a size as digits, or digits in groups of three set off by commas,
  // perhaps followed by "bytes": a comma would stand 4 bytes before the end.
  if (n > 0 && n <= 16 && size_text[n - 1] >= '0' && size_text[n - 1] <= '9' &&
      (size_text[0] != '0' || n == 1) && (n < 5 || size_text[n - 4] != ',')) {
    return put_part(out, size_text, line_end);
  }
  return std::to_chars(out, out + 20, size).ptr;
}
// "2026-01-02T03:04:05+01:00": the local time with its offset from UTC (RFC 3339).
std::string rfc3339_text(const DateTime& time);

}  // namespace tovask
