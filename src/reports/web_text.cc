/*
 * Turns CP437 text into UTF-8 for HTML or JSON and formats dates for the web outputs. Both text
 * functions share append_text(), which a table per format tells what to copy unchanged. Terminal
 * escape sequences and control characters other than the tab are dropped.
 */
#include "reports/web_text.h"

#include <array>
#include <cstdlib>

#include "system/cp437.h"

namespace tovask {

namespace {

constexpr char kEscape = 27;

enum class Format { html, json };

// The bytes that are copied as they are: printable ASCII that the format does not reserve.
constexpr std::array<bool, 256> plain_bytes(Format format) {
  std::array<bool, 256> plain{};
  for (int c = 32; c < 127; ++c) plain[static_cast<std::size_t>(c)] = true;
  if (format == Format::html) {
    for (const char c : {'&', '<', '>', '"', '\''}) plain[static_cast<unsigned char>(c)] = false;
    // HTML takes a tab as it is; in JSON it stays out of the table and reserved() writes it as \t.
    plain['\t'] = true;
  } else {
    for (const char c : {'"', '\\'}) plain[static_cast<unsigned char>(c)] = false;
  }
  return plain;
}

constexpr std::array<bool, 256> kHtmlPlain = plain_bytes(Format::html);
constexpr std::array<bool, 256> kJsonPlain = plain_bytes(Format::json);

// An empty result means the format has no replacement for the character, and nothing is written.
std::string_view reserved(Format format, char c) {
  if (format == Format::html) {
    switch (c) {
      case '&': return "&amp;";
      case '<': return "&lt;";
      case '>': return "&gt;";
      case '"': return "&quot;";
      case '\'': return "&#39;";
      default: return {};
    }
  }
  switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\t': return "\\t";
    default: return {};
  }
}

// Plain runs are copied whole; only the bytes between them are looked at one by one.
void append_text(std::string& out, std::string_view text, Format format,
                 const std::array<bool, 256>& plain) {
  std::size_t run = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    // Unsigned, because a CP437 byte above 127 could otherwise be a negative index.
    const auto u = static_cast<unsigned char>(text[i]);
    if (plain[u]) {
      ++i;
      continue;
    }
    // Writes the plain run that ends here: "a<b" in HTML appends "a", then "&lt;", and the last
    // append after the loop adds "b".
    out.append(text.data() + run, i - run);
    if (u == kEscape) {
      i = escape_sequence_end(text, i);
    } else {
      if (u >= 127) {
        out.append(cp437_to_utf8(u));
      } else if (u >= 32 || u == '\t') {
        out.append(reserved(format, text[i]));
      }
      ++i;
    }
    run = i;
  }
  out.append(text.data() + run, text.size() - run);
}

// Pads with zeros to at least `width` digits and never cuts: 7 at width 2 gives "07". Digits come
// out lowest first and are written back in reverse. The value must not be negative.
void append_digits(std::string& out, int value, int width) {
  char digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && n < 11);
  for (int i = n; i < width; ++i) out += '0';
  while (n > 0) out += digits[--n];
}

}  // namespace

// `pos` is the escape character. Without a '[' after it, only that character is skipped. For an
// escape followed by "[1;31mHi" at 0 the result is 7, the index of "H". A sequence cut short ends
// with the text. The result is always past `pos`, which keeps append_text() moving.
std::size_t escape_sequence_end(std::string_view text, std::size_t pos) {
  if (pos + 1 >= text.size() || text[pos + 1] != '[') return pos + 1;
  std::size_t end = pos + 2;
  // Parameter and intermediate bytes, then one final byte.
  while (end < text.size() && text[end] >= 0x20 && text[end] <= 0x3F) ++end;
  if (end < text.size() && text[end] >= 0x40 && text[end] <= 0x7E) ++end;
  return end;
}

void append_html_text(std::string& out, std::string_view cp437) {
  append_text(out, cp437, Format::html, kHtmlPlain);
}

void append_json_text(std::string& out, std::string_view cp437) {
  append_text(out, cp437, Format::json, kJsonPlain);
}

void append_iso_date(std::string& out, const CalendarDate& date) {
  append_digits(out, date.year, 4);
  out += '-';
  append_digits(out, date.month, 2);
  out += '-';
  append_digits(out, date.day, 2);
}

std::string rfc3339_text(const DateTime& time) {
  std::string text;
  append_iso_date(text, CalendarDate{time.year, time.month, time.day});
  text += 'T';
  append_digits(text, time.hour, 2);
  text += ':';
  append_digits(text, time.minute, 2);
  text += ':';
  append_digits(text, time.second, 2);
  // The sign is taken before abs() removes it, since offsets under an hour have no hour digit to
  // carry it: -210 minutes gives "-03:30" and -30 gives "-00:30".
  text += time.utc_offset_minutes < 0 ? '-' : '+';
  const int offset = std::abs(time.utc_offset_minutes);
  append_digits(text, offset / 60, 2);
  text += ':';
  append_digits(text, offset % 60, 2);
  return text;
}

}  // namespace tovask
