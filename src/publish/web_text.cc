#include "publish/web_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "publish/streamed_output.h"
#include "system/cp437.h"
#include "system/text_file.h"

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
    plain['\t'] = true;
  } else {
    for (const char c : {'"', '\\'}) plain[static_cast<unsigned char>(c)] = false;
  }
  return plain;
}

// The bytes shown as the glyphs a PC screen shows for them: every one from 0x7F on, and the
// control characters but for a tab (copied or escaped), the line ends CR and LF, Ctrl-Z (which
// ends a file's text: the readers stop there) and 0 (a blank on the screen, left out). ESC
// shows as its arrow only where it starts no ESC [ sequence.
constexpr std::array<bool, 256> kShownAsGlyph = [] {
  std::array<bool, 256> glyph{};
  for (std::size_t c = 0x01; c < 0x20; ++c) glyph[c] = true;
  for (const char c : {'\t', '\n', '\r', kCtrlZ}) glyph[static_cast<unsigned char>(c)] = false;
  for (std::size_t c = 0x7F; c < 256; ++c) glyph[c] = true;
  return glyph;
}();

constexpr std::array<bool, 256> kHtmlPlain = plain_bytes(Format::html);
constexpr std::array<bool, 256> kJsonPlain = plain_bytes(Format::json);

std::string_view reserved(Format format, char c) {
  if (format == Format::html) {
    switch (c) {
      case '&':
        return "&amp;";
      case '<':
        return "&lt;";
      case '>':
        return "&gt;";
      case '"':
        return "&quot;";
      case '\'':
        return "&#39;";
      default:
        return {};
    }
  }
  switch (c) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\t':
      return "\\t";
    default:
      return {};
  }
}

// Sixteen bytes at a time (GCC and Clang vectors, SSE2 on x86-64): most text is plain, so most
// of it is checked and copied a block at a time. The lanes are signed: below 0x20 as signed
// are the control characters and every byte from 0x80 on, so one compare finds both.
using Block = signed char __attribute__((vector_size(16)));
constexpr std::size_t kBlock = sizeof(Block);

Block block_at(const char* p) {
  Block v;
  std::memcpy(&v, p, kBlock);
  return v;
}

// The lanes of the bytes that are not plain in `format` (tab too: the block test is for the
// common case only).
Block not_plain(const Block& v, Format format) {
  const Block odd = (v < 0x20) | (v == 0x7F) | (v == '"');
  if (format == Format::json) return odd | (v == '\\');
  return odd | (v == '&') | (v == '<') | (v == '>') | (v == '\'');
}

bool any(const Block& lanes) {
  std::uint64_t halves[2];
  std::memcpy(halves, &lanes, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

// The lanes of the bytes that are not plain in both formats (a tab is not: JSON escapes it).
// One add and compare find the control characters, DEL and every byte from 0x80 on (each
// becomes a negative number or one below 0x21); "&'" and "<>" are pairs that differ in one
// bit, found by one compare each.
Block not_plain_for_both(const Block& v) {
  using UnsignedBlock = unsigned char __attribute__((vector_size(16)));
  const auto next = reinterpret_cast<Block>(reinterpret_cast<UnsignedBlock>(v) + 1);  // wraps
  return (next < 0x21) | (v == '"') | ((v | 1) == '\'') | ((v | 2) == '>') | (v == '\\');
}

// Plain in both formats, a byte at a time (for text shorter than a block).
constexpr std::array<bool, 256> kBothPlain = [] {
  std::array<bool, 256> plain{};
  for (std::size_t c = 0; c < 256; ++c) plain[c] = kHtmlPlain[c] && kJsonPlain[c];
  return plain;
}();

// Whole blocks are checked at once; only a block with something not plain, and a short end,
// go a byte at a time.
char* put_text(char* out, std::string_view text, Format format,
               const std::array<bool, 256>& plain) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    if (end - p >= static_cast<std::ptrdiff_t>(kBlock)) {
      const Block v = block_at(p);
      if (!any(not_plain(v, format))) {
        std::memcpy(out, &v, kBlock);
        p += kBlock;
        out += kBlock;
        continue;
      }
    }
    for (const char* const stop = std::min(p + kBlock, end); p < stop;) {
      const char c = *p;
      const auto u = static_cast<unsigned char>(c);
      if (plain[u]) {
        *out++ = c;
        ++p;
      } else if (u == kEscape && p + 1 < end && p[1] == '[') {
        p = text.data() + escape_sequence_end(text, static_cast<std::size_t>(p - text.data()));
      } else {
        if (u >= 32 && u < 127) {
          out = put(out, reserved(format, c));
        } else if (kShownAsGlyph[u]) {
          out = put(out, cp437_to_utf8(u));
        } else if (u == '\t') {
          out = put(out, reserved(format, c));
        }
        ++p;
      }
    }
  }
  return out;
}

}  // namespace

bool is_plain_web_text(std::string_view cp437) {
  const char* p = cp437.data();
  const char* const end = p + cp437.size();
  if (cp437.size() < kBlock) {
    for (; p < end; ++p) {
      const auto u = static_cast<unsigned char>(*p);
      if (!kBothPlain[u]) return false;
    }
    return true;
  }
  // Two blocks at a time, then perhaps one; the last block ends at the end, over bytes
  // already seen.
  for (; end - p >= static_cast<std::ptrdiff_t>(2 * kBlock); p += 2 * kBlock) {
    if (any(not_plain_for_both(block_at(p)) | not_plain_for_both(block_at(p + kBlock)))) {
      return false;
    }
  }
  if (end - p >= static_cast<std::ptrdiff_t>(kBlock)) {
    if (any(not_plain_for_both(block_at(p)))) return false;
    p += kBlock;
  }
  return p == end || !any(not_plain_for_both(block_at(end - kBlock)));
}

std::size_t escape_sequence_end(std::string_view text, std::size_t pos) {
  if (pos + 1 >= text.size() || text[pos + 1] != '[') return pos + 1;
  std::size_t end = pos + 2;
  // Parameter and intermediate bytes, then one final byte.
  while (end < text.size() && text[end] >= 0x20 && text[end] <= 0x3F) ++end;
  if (end < text.size() && text[end] >= 0x40 && text[end] <= 0x7E) ++end;
  return end;
}

char* put_html_text(char* out, std::string_view cp437) {
  return put_text(out, cp437, Format::html, kHtmlPlain);
}

char* put_json_text(char* out, std::string_view cp437) {
  return put_text(out, cp437, Format::json, kJsonPlain);
}

std::string rfc3339_text(const DateTime& time) {
  char text[32];
  char* out = put_iso_date(text, CalendarDate{time.year, time.month, time.day});
  *out++ = 'T';
  out = put_two_digits(out, static_cast<unsigned>(time.hour));
  *out++ = ':';
  out = put_two_digits(out, static_cast<unsigned>(time.minute));
  *out++ = ':';
  out = put_two_digits(out, static_cast<unsigned>(time.second));
  *out++ = time.utc_offset_minutes < 0 ? '-' : '+';
  const int offset = std::abs(time.utc_offset_minutes);
  out = put_two_digits(out, static_cast<unsigned>(offset / 60));
  *out++ = ':';
  out = put_two_digits(out, static_cast<unsigned>(offset % 60));
  return std::string(text, out);
}

}  // namespace tovask
