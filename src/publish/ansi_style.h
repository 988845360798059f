#pragma once

#include <charconv>
#include <cstddef>
#include <string_view>
#include <utility>

#include "publish/streamed_output.h"

namespace tovask {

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

}  // namespace tovask
