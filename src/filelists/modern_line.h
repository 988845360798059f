#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "system/calendar.h"

namespace tovask {

enum class ModernKind { entry, continuation, text };

// One line of a FILES.BBS as the side outputs read it (the classic listing reads only column
// 21). Every view points into the line that was read.
struct ModernLine {
  ModernKind kind = ModernKind::text;
  int number = 0;         // the line's place in the file, from 1
  std::string_view line;  // the whole line as it stands
  // An entry's fields; the texts are as written, empty where the entry has none.
  std::string_view name;
  std::string_view size_text;  // "1,048,576", "11258 Bytes"
  std::optional<std::uint64_t> size;
  std::string_view date_text;        // "03/04/93", "12/15/2010 06:34 PM"
  std::optional<CalendarDate> date;  // none when the date is not a real day
  // An entry's description on its own line, or a continuation line's text without its
  // indentation and leading "|"; blanks at either end left out.
  std::string_view description;
};

// The reading of one line after another. An entry starts in column 1 with a file name (up to
// 64 of the bytes DOS names hold, a letter or digit among them, no box drawing), then perhaps
// a size (digits, or digits grouped by commas, perhaps "bytes") and a date (MM-DD-YY,
// MM/DD/YY, either with the year in four digits or, from 100 to 199, as the years since 1900
// ("07-23-102"), YYYY-MM-DD or DD-Mon-YY, perhaps a time of day) in either order, then the
// description. A word that reads more like prose or a header
// than a name needs a date to be one (see read()). A line that starts with a blank, a tab or
// "|" right after an entry or its continuation continues the description; every other line
// is text. State: whether the line before was an entry or one of its continuation lines.
class ModernLineReader {
 public:
  // Two-digit years are taken in the hundred years that end a year after `run_year`.
  explicit ModernLineReader(int run_year) : run_year_(run_year) {}
  ModernLine read(std::string_view line, int number) {
    ModernLine m;
    read(line, number, m);
    return m;
  }
  // The same into `m`, every field set anew (a reused line costs less than a new one).
  void read(std::string_view line, int number, ModernLine& m);
  void start_file() { after_entry_ = false; }

 private:
  int run_year_;
  bool after_entry_ = false;
};

// The lines of a file as an editor shows them, made from the lines the listing copies (at
// most 255 characters, ended by CR): a line of 255 characters is joined with the rest that
// follows it, and an LF inside a line ends a line, so that a file written with LF alone
// (which arrives as 255-character runs) reads line by line. Each line goes to `each` as read,
// numbered from 1 in each file. (A line of exactly 255 characters ended by its own CR is
// joined with the next one too: the listing's lines cannot tell the two apart.)
class ModernFileReader {
 public:
  using Handler = std::function<void(const ModernLine&)>;
  ModernFileReader(int run_year, Handler each) : reader_(run_year), each_(std::move(each)) {}

  void start_file();
  // `without_line_feeds`: the caller knows that the line holds no LF (it has looked at every
  // byte already), so it need not be searched for one.
  void line(std::string_view listing_line, bool without_line_feeds = false);
  // Hands on a line still waiting for its rest.
  void end_file();

 private:
  void emit(std::string_view line);
  void split_at_line_feeds(std::string_view text, bool cut);

  ModernLineReader reader_;
  Handler each_;
  ModernLine current_;
  std::string pending_;  // the start of a line whose end has not arrived
  std::string joined_;   // pending_ and the line that ends it
  int number_ = 0;
};

}  // namespace tovask
