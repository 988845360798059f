/*
 * Turns one line into HTML by writing the text between escape sequences and reopening the colour
 * span at each SGR sequence, with `style` carrying colours across calls.
 */
#include "publish/ansi_style.h"

namespace tovask {

char* put_ansi_text(char* out, std::string_view text, bool plain, AnsiStyle& style) {
  constexpr char kEscape = 27;
  const char* const line_end = text.data() + text.size();
  const auto field = [&](char* to, std::string_view part) {
    return plain ? put_part(to, part, line_end) : put_html_text(to, part);
  };
  bool span_open = style.active();
  if (span_open) out = style.put_span(out);
  std::size_t start = 0;
  for (std::size_t esc, from = 0; (esc = text.find(kEscape, from)) != std::string_view::npos;) {
    const std::size_t end = escape_sequence_end(text, esc);
    // The search moves on but `start` stays, so a lone ESC remains part of the pending text.
    from = end;
    // A lone ESC kept stays in the text between the sequences, which shows it as its glyph.
    if (end == esc + 1) continue;
    out = field(out, text.substr(start, esc - start));
    if (end - esc >= 3 && text[end - 1] == 'm') {
      if (span_open) out = put(out, "</span>");
      // Drops the two leading bytes and the final "m": seven bytes of ESC[1;31m leave "1;31".
      style.apply(text.substr(esc + 2, end - esc - 3));
      span_open = style.active();
      if (span_open) out = style.put_span(out);
    }
    start = end;
  }
  out = field(out, text.substr(start));
  return span_open ? put(out, "</span>") : out;
}

}  // namespace tovask
