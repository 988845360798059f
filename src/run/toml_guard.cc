#include "run/toml_guard.h"

#include <cstdint>
#include <cstdio>

namespace tovask {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool is_ascii(char c) { return static_cast<unsigned char>(c) < 0x80; }
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
bool is_blank_or_line_end(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// What ends a value for the reader: a blank, a line end (LF to CR), ']', '}', ',' or '#'.
bool ends_a_value(char c) {
  return c == ' ' || c == '\t' || (c >= '\n' && c <= '\r') || c == ']' || c == '}' || c == ',' ||
         c == '#';
}
// A character of a bare key or of a number or date: a digit, '+' or '-' after none of these
// starts a word.
bool is_word_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '+' || c == '.' || c == ':';
}

// The character of the well-formed UTF-8 sequence at `at`, or nothing.
std::optional<std::uint32_t> code_point_at(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  std::uint32_t value = 0;
  std::uint32_t least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1Fu, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0Fu, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07u, least = 0x10000;
  } else {
    return std::nullopt;
  }
  if (at + length > text.size()) return std::nullopt;
  for (std::size_t k = 1; k < length; ++k) {
    if (!is_continuation(text[at + k])) return std::nullopt;
    value = value << 6 | (static_cast<unsigned char>(text[at + k]) & 0x3Fu);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return std::nullopt;
  }
  return value;
}

// "U+00E7 "ç"": the character as a number, and as itself where it shows as a mark of its own
// (not a blank, a control or a format character).
std::string character_text(std::string_view text, std::size_t at) {
  char number[16];
  const auto code = code_point_at(text, at);
  if (!code) {
    std::snprintf(number, sizeof number, "0x%02X", static_cast<unsigned char>(text[at]));
    return std::string("the byte ") + number + ", which is no UTF-8 character,";
  }
  std::snprintf(number, sizeof number, "U+%04X", static_cast<unsigned>(*code));
  const bool shown = *code >= 0xA1 && *code != 0xAD && !(*code >= 0x2000 && *code <= 0x206F) &&
                     *code != 0x3000 && *code != 0xFEFF && *code < 0xFFF0;
  std::size_t length = 1;
  while (at + length < text.size() && is_continuation(text[at + length])) ++length;
  return shown ? "\"" + std::string(text.substr(at, length)) + "\" (" + number + ")"
               : std::string(number);
}

// The place of the byte at `at`, as the reader counts: lines by LF, columns in characters
// (UTF-8 lead bytes), the byte-order mark not counted.
UnsafeCharacter place(std::string_view text, std::size_t at, std::string what) {
  UnsafeCharacter found{1, 1, std::move(what)};
  std::size_t from = text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
  for (std::size_t i = from; i < at; ++i) {
    if (text[i] == '\n') {
      ++found.line;
      found.column = 1;
    } else if (!is_continuation(text[i])) {
      ++found.column;
    }
  }
  return found;
}

// The length of the run of `quote` at `at`, as far as the reader looks: five at most.
std::size_t quotes_at(std::string_view text, std::size_t at, char quote) {
  std::size_t count = 0;
  while (count < 5 && at + count < text.size() && text[at + count] == quote) ++count;
  return count;
}

}  // namespace

std::optional<UnsafeCharacter> find_unsafe_character(std::string_view text) {
  enum class In { structure, word, comment, basic, literal, multi_line_basic, multi_line_literal };
  In in = In::structure;
  const std::size_t size = text.size();
  std::size_t i = text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
  while (i < size) {
    const char c = text[i];
    switch (in) {
      case In::structure:
        if (!is_ascii(c)) {
          return place(text, i,
                       character_text(text, i) +
                           " outside quotes and comments, where a board file takes ASCII "
                           "alone: other characters go in a quoted text or after a #");
        }
        if (c == '#') {
          in = In::comment;
        } else if (((c >= '0' && c <= '9') || c == '+' || c == '-') &&
                   (i == 0 || !is_word_character(text[i - 1]))) {
          in = In::word;
        } else if (c == '"' || c == '\'') {
          const bool multi_line = quotes_at(text, i, c) >= 3;
          in = c == '"' ? (multi_line ? In::multi_line_basic : In::basic)
                        : (multi_line ? In::multi_line_literal : In::literal);
          i += multi_line ? 3 : 1;
          continue;
        }
        ++i;
        break;
      case In::word:
        // A value that starts with a digit or a sign: the reader looks at each character up to
        // the one that ends the value, quotes and all, to tell a number from a date.
        if (!is_ascii(c)) {
          return place(text, i,
                       character_text(text, i) +
                           " in a number or date, where a board file takes ASCII alone");
        }
        if (ends_a_value(c)) {
          in = In::structure;
          continue;
        }
        ++i;
        break;
      case In::comment:
        if (c == '\n') in = In::structure;
        ++i;
        break;
      case In::basic:
      case In::literal:
        // A single-line text ends at its quote; a line end in it is the reader's error.
        if (c == '\\' && in == In::basic) {
          i += 2;
          continue;
        }
        if (c == '\n' || c == (in == In::basic ? '"' : '\'')) in = In::structure;
        ++i;
        break;
      case In::multi_line_basic:
      case In::multi_line_literal: {
        const char quote = in == In::multi_line_basic ? '"' : '\'';
        if (c == quote) {
          const std::size_t quotes = quotes_at(text, i, quote);
          if (quotes >= 3) in = In::structure;
          i += quotes;
          continue;
        }
        if (c == '\\' && in == In::multi_line_basic) {
          // The reader asks whether the next character is blank; after a line-ending
          // backslash, of each up to the first that is not.
          std::size_t next = i + 1;
          const bool line_ending = next < size && is_blank_or_line_end(text[next]);
          while (line_ending && next < size && is_blank_or_line_end(text[next])) ++next;
          if (next < size && !is_ascii(text[next])) {
            const auto code = code_point_at(text, next);
            char escape[16] = "";
            if (code) {
              std::snprintf(escape, sizeof escape, *code > 0xFFFF ? "\\U%08X" : "\\u%04X",
                            static_cast<unsigned>(*code));
            }
            return place(text, next,
                         character_text(text, next) +
                             " right after a backslash (and the blanks after it) in a \"\"\" "
                             "text, where the TOML reader cannot take it" +
                             (code ? std::string(": write it as ") + escape : std::string()));
          }
          // On from the first character after the blanks, or past the escaped one.
          i = line_ending ? next : next + 1;
          continue;
        }
        ++i;
        break;
      }
    }
  }
  return std::nullopt;
}

}  // namespace tovask
