#pragma once

#include <string>
#include <string_view>

#include "filelists/modern_line.h"
#include "system/clock.h"

namespace tovask {

// Text from the board's files for the web outputs, in one pass: code page 437 to UTF-8 by the
// full 256-character table (box drawing stays box drawing), the control characters other
// than tab left out, an ANSI escape sequence (ESC [ ... final) left out whole, and what the
// format reserves escaped. Each writes to `out`, which has room for the text times the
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

// "1993-03-04" (10 bytes).
constexpr std::size_t kIsoDateSize = 10;
char* put_iso_date(char* out, const CalendarDate& date);
// "2026-01-02T03:04:05+01:00": the local time with its offset from UTC (RFC 3339).
std::string rfc3339_text(const DateTime& time);

}  // namespace tovask
