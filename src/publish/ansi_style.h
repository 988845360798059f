#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <string_view>
#include <utility>

#include "publish/streamed_output.h"
#include "publish/web_text.h"

namespace tovask {

// The classes of the spans AnsiStyle writes, in both style sheets (the single page's and the
// site's): .a the text's own grey on black, .f0 to .f15 the foregrounds (8 to 15 the bright
// ones that bold gives), .b0 to .b7 the backgrounds, in the colours of a PC screen.
constexpr std::string_view kAnsiStyleClasses = R"css(.a{background:#000;color:#aaa}
.f0{color:#000}.f1{color:#a00}.f2{color:#0a0}.f3{color:#a50}.f4{color:#00a}.f5{color:#a0a}
.f6{color:#0aa}.f7{color:#aaa}.f8{color:#555}.f9{color:#f55}.f10{color:#5f5}.f11{color:#ff5}
.f12{color:#55f}.f13{color:#f5f}.f14{color:#5ff}.f15{color:#fff}
.b0{background:#000}.b1{background:#a00}.b2{background:#0a0}.b3{background:#a50}
.b4{background:#00a}.b5{background:#a0a}.b6{background:#0aa}.b7{background:#aaa}
)css";

// The texts `Pieces` one after the other, joined when the program is compiled (a style sheet
// from its pieces): joined_text<kA, kB> is a string_view of kA's bytes followed by kB's.
template <const std::string_view&... Pieces>
struct JoinedText {
  static constexpr std::array<char, (Pieces.size() + ... + 0)> kChars = [] {
    std::array<char, (Pieces.size() + ... + 0)> chars{};
    auto at = chars.begin();
    ((at = std::copy(Pieces.begin(), Pieces.end(), at)), ...);
    return chars;
  }();
};
template <const std::string_view&... Pieces>
constexpr std::string_view joined_text{JoinedText<Pieces...>::kChars.data(),
                                       JoinedText<Pieces...>::kChars.size()};

// The colours of ANSI SGR sequences in text lines, kept from line to line as a terminal does.
class AnsiStyle {
 public:
  // The most put_span() writes.
  static constexpr std::size_t kSpanSize = 32;

  // Applies the parameters of one ESC [ ... m sequence.
  void apply(std::string_view parameters) {
    if (parameters.empty()) {
      reset();
      return;
    }
    std::size_t start = 0;
    while (start <= parameters.size()) {
      std::size_t end = parameters.find(';', start);
      if (end == std::string_view::npos) end = parameters.size();
      int n = 0;
      const auto field = parameters.substr(start, end - start);
      std::from_chars(field.data(), field.data() + field.size(), n);
      set(n);
      start = end + 1;
    }
  }
  bool active() const { return active_; }
  // <span class="a f15 b1"> for the current colours.
  char* put_span(char* out) const {
    int fg = bold_ && foreground_ < 8 ? foreground_ + 8 : foreground_;
    int bg = background_;
    if (reverse_) std::swap(fg, bg);
    out = put(out, "<span class=\"a f");
    out = std::to_chars(out, out + 11, fg).ptr;
    out = put(out, " b");
    out = std::to_chars(out, out + 11, bg % 8).ptr;
    return put(out, "\">");
  }
  void reset() { *this = AnsiStyle(); }

 private:
  void set(int n) {
    if (n == 0) {
      reset();
      return;
    }
    active_ = true;
    if (n == 1)
      bold_ = true;
    else if (n == 22)
      bold_ = false;
    else if (n == 7)
      reverse_ = true;
    else if (n == 27)
      reverse_ = false;
    else if (n >= 30 && n <= 37)
      foreground_ = n - 30;
    else if (n == 39)
      foreground_ = 7;
    else if (n >= 40 && n <= 47)
      background_ = n - 40;
    else if (n == 49)
      background_ = 0;
    else if (n >= 90 && n <= 97)
      foreground_ = n - 90 + 8;
    else if (n >= 100 && n <= 107)
      background_ = n - 100;
  }

  bool active_ = false;
  bool bold_ = false;
  bool reverse_ = false;
  int foreground_ = 7;
  int background_ = 0;
};

// The most one byte of a text line takes in put_ansi_text(): an SGR sequence is at least
// three bytes and becomes a span's end and start.
constexpr std::size_t kAnsiTextGrowth = 2 * AnsiStyle::kSpanSize / 3 + kHtmlTextGrowth;

// A text line (`plain`: plain web text, copied) as HTML with its SGR colours as spans, each
// closed by the end of the line; `style` holds the colours from the lines before and keeps
// those at the end for the next. The other escape sequences are left out; an ESC that starts
// none shows as its glyph "←", as board text shows it anywhere. `out` has room for
// kAnsiTextGrowth times the line and 64 bytes more (the line's first span and last end, and
// the 16 bytes put_part() may write past a part).
char* put_ansi_text(char* out, std::string_view text, bool plain, AnsiStyle& style);

}  // namespace tovask
