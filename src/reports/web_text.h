#pragma once

#include <string>
#include <string_view>

#include "filelists/modern_line.h"
#include "system/clock.h"

namespace tovask {

// Text from the board's files for the web outputs, in one pass: code page 437 to UTF-8 by the
// full 256-character table (box drawing stays box drawing), the control characters other
// than tab left out, an ANSI escape sequence (ESC [ ... final) left out whole, and what the
// format reserves escaped.

// For HTML text and attribute values: & < > " and ' as character references.
void append_html_text(std::string& out, std::string_view cp437);
// The inside of a JSON string: " and \ escaped, tab as \t.
void append_json_text(std::string& out, std::string_view cp437);

// Where the escape sequence that starts with the ESC at `pos` ends: after the final byte of
// an ESC [ sequence (or where an unfinished one stops), otherwise right after the ESC.
std::size_t escape_sequence_end(std::string_view text, std::size_t pos);

// "1993-03-04".
void append_iso_date(std::string& out, const CalendarDate& date);
// "2026-01-02T03:04:05+01:00": the local time with its offset from UTC (RFC 3339).
std::string rfc3339_text(const DateTime& time);

}  // namespace tovask
