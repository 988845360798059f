#include "filelists/modern_line.h"

#include <array>
#include <limits>

#include "system/text_file.h"

namespace tovask {

namespace {

constexpr std::size_t kLongestName = 64;
// The DOS name field: a name that fills it needs only one blank before its description.
constexpr std::size_t kNameField = 12;
// A line longer than this (a file without any line end) is handed on in pieces.
constexpr std::size_t kLongestJoinedLine = 64 * 1024;

constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                      "jul", "aug", "sep", "oct", "nov", "dec"};

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_letter(char c) { return is_lower(c) || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// What DOS allows in a name, less the quotes, brackets and braces that prose and art use more
// than names do; code page 437 letters count, its box-drawing and shading bytes do not.
bool is_name_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u >= 128) return u < 176 || (u > 223 && u != 255);
  if (is_letter(c) || is_digit(c)) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '-': case '.': case '@': case '^':
    case '_': case '~':
      return true;
    default:
      return false;
  }
}

// A field of an entry line ends at a blank or at the end of the line.
bool ends_field(std::string_view s, std::size_t pos) { return pos >= s.size() || is_blank(s[pos]); }

std::size_t skip_blanks(std::string_view s, std::size_t pos) {
  while (pos < s.size() && is_blank(s[pos])) ++pos;
  return pos;
}

std::size_t digits_at(std::string_view s, std::size_t pos) {
  std::size_t n = 0;
  while (pos + n < s.size() && is_digit(s[pos + n])) ++n;
  return n;
}

int number_at(std::string_view s, std::size_t pos, std::size_t count) {
  int value = 0;
  for (std::size_t i = 0; i < count; ++i) value = value * 10 + (s[pos + i] - '0');
  return value;
}

bool word_at(std::string_view s, std::size_t pos, std::string_view lower_word) {
  if (pos + lower_word.size() > s.size()) return false;
  for (std::size_t i = 0; i < lower_word.size(); ++i) {
    if (lower(s[pos + i]) != lower_word[i]) return false;
  }
  return true;
}

std::string_view trimmed(std::string_view s) {
  const std::size_t first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") + 1 - first);
}

// The year of the hundred that ends a year after the run's ("27" in 2026 is 2027, "28" is 1928).
int full_year(int two_digit_year, int run_year) {
  const int year = run_year - run_year % 100 + two_digit_year;
  if (year > run_year + 1) return year - 100;
  if (year <= run_year + 1 - 100) return year + 100;
  return year;
}

bool is_real_day(int year, int month, int day) {
  constexpr std::array<int, 12> kDays = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || month < 1 || month > 12 || day < 1) return false;
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  if (month == 2 && !leap) return day <= 28;
  return day <= kDays[static_cast<std::size_t>(month - 1)];
}

struct SizeField {
  std::size_t end = 0;
  std::optional<std::uint64_t> bytes;
};

// Digits, or digits in groups of three set off by commas; a number too large for 64 bits is
// not a size. A following "bytes" belongs to the field.
std::optional<SizeField> size_at(std::string_view s, std::size_t pos) {
  const std::size_t lead = digits_at(s, pos);
  if (lead == 0) return std::nullopt;
  std::size_t end = pos + lead;
  if (end < s.size() && s[end] == ',') {
    if (lead > 3) return std::nullopt;
    while (end < s.size() && s[end] == ',') {
      if (digits_at(s, end + 1) != 3) return std::nullopt;
      end += 4;
    }
  }
  if (!ends_field(s, end)) return std::nullopt;
  std::uint64_t bytes = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (std::size_t i = pos; i < end; ++i) {
    if (s[i] == ',') continue;
    const auto digit = static_cast<std::uint64_t>(s[i] - '0');
    if (bytes > (kMax - digit) / 10) return std::nullopt;
    bytes = bytes * 10 + digit;
  }
  const std::size_t unit = skip_blanks(s, end);
  if (word_at(s, unit, "bytes") && ends_field(s, unit + 5)) end = unit + 5;
  return SizeField{end, bytes};
}

struct DateField {
  std::size_t end = 0;
  std::optional<CalendarDate> date;
};

// The end of "HH:MM", "HH:MM:SS", either with AM or PM, starting at `pos`; 0 when there is none.
std::size_t time_end(std::string_view s, std::size_t pos) {
  const std::size_t hours = digits_at(s, pos);
  if (hours < 1 || hours > 2) return 0;
  std::size_t end = pos + hours;
  if (end >= s.size() || s[end] != ':' || digits_at(s, end + 1) != 2) return 0;
  end += 3;
  if (end < s.size() && s[end] == ':' && digits_at(s, end + 1) == 2) end += 3;
  const std::size_t half = skip_blanks(s, end);
  if ((word_at(s, half, "am") || word_at(s, half, "pm")) && ends_field(s, half + 2)) {
    return half + 2;
  }
  return ends_field(s, end) ? end : 0;
}

// MM-DD-YY, MM/DD/YY, MM-DD-YYYY, MM/DD/YYYY (month and day of one or two digits),
// YYYY-MM-DD and DD-Mon-YY or DD-Mon-YYYY, followed perhaps by the time of day. A form that
// names no real day is still the date field, unread.
std::optional<DateField> date_at(std::string_view s, std::size_t pos, int run_year) {
  const std::size_t lead = digits_at(s, pos);
  int year = 0;
  int month = 0;
  int day = 0;
  std::size_t end = 0;
  const auto year_at = [&](std::size_t at) {
    const std::size_t n = digits_at(s, at);
    if ((n != 2 && n != 4) || !ends_field(s, at + n)) return false;
    year = number_at(s, at, n);
    if (n == 2) year = full_year(year, run_year);
    end = at + n;
    return true;
  };
  const auto separator_at = [&](std::size_t at, char c) { return at < s.size() && s[at] == c; };

  if (lead == 4 && separator_at(pos + 4, '-') && digits_at(s, pos + 5) == 2 &&
      separator_at(pos + 7, '-') && digits_at(s, pos + 8) == 2 && ends_field(s, pos + 10)) {
    year = number_at(s, pos, 4);
    month = number_at(s, pos + 5, 2);
    day = number_at(s, pos + 8, 2);
    end = pos + 10;
  } else if (lead == 1 || lead == 2) {
    const std::size_t second = pos + lead + 1;
    const char separator = pos + lead < s.size() ? s[pos + lead] : '\0';
    if (separator != '-' && separator != '/') return std::nullopt;
    const std::size_t middle = digits_at(s, second);
    if ((middle == 1 || middle == 2) && separator_at(second + middle, separator) &&
        year_at(second + middle + 1)) {
      month = number_at(s, pos, lead);
      day = number_at(s, second, middle);
    } else if (separator == '-' && separator_at(second + 3, '-') && year_at(second + 4)) {
      day = number_at(s, pos, lead);
      for (std::size_t m = 0; m < kMonths.size(); ++m) {
        if (word_at(s, second, kMonths[m])) month = static_cast<int>(m) + 1;
      }
      if (month == 0) return std::nullopt;
    } else {
      return std::nullopt;
    }
  } else {
    return std::nullopt;
  }

  DateField field;
  const std::size_t time = skip_blanks(s, end);
  const std::size_t time_stop = time > end ? time_end(s, time) : 0;
  field.end = time_stop != 0 ? time_stop : end;
  if (is_real_day(year, month, day)) field.date = CalendarDate{year, month, day};
  return field;
}

}  // namespace

ModernLine ModernLineReader::read(std::string_view line, int number) {
  ModernLine m;
  m.number = number;
  m.line = line;
  if (!line.empty() && (is_blank(line[0]) || line[0] == '|')) {
    // An indented line continues the entry above it; a blank one only separates.
    if (after_entry_ && !trimmed(line).empty()) {
      m.kind = ModernKind::continuation;
      std::string_view text = trimmed(line);
      if (text.front() == '|') text = trimmed(text.substr(1));
      m.description = text;
    } else {
      after_entry_ = false;
    }
    return m;
  }

  after_entry_ = false;
  std::size_t name_end = 0;
  while (name_end < line.size() && !is_blank(line[name_end])) ++name_end;
  const std::string_view name = line.substr(0, name_end);
  if (name.empty() || name.size() > kLongestName) return m;
  bool has_alphanumeric = false;
  bool has_lower = false;
  bool digits_only = true;
  for (const char c : name) {
    if (!is_name_char(c)) return m;
    has_alphanumeric = has_alphanumeric || is_letter(c) || is_digit(c);
    has_lower = has_lower || is_lower(c);
    digits_only = digits_only && (is_digit(c) || c == '.');
  }
  if (!has_alphanumeric) return m;
  const std::size_t dot = name.rfind('.');
  const bool has_extension =
      dot != std::string_view::npos && dot > 0 && name.size() - dot - 1 <= 4 && dot + 1 < name.size();

  std::size_t pos = skip_blanks(line, name_end);
  std::optional<SizeField> size;
  std::optional<DateField> date;
  std::size_t size_start = 0;
  for (int field = 0; field < 2 && pos < line.size(); ++field) {
    if (!date && (date = date_at(line, pos, run_year_))) {
      m.date_text = line.substr(pos, date->end - pos);
      m.date = date->date;
      pos = skip_blanks(line, date->end);
    } else if (!size && (size = size_at(line, pos))) {
      size_start = pos;
      m.size_text = line.substr(pos, size->end - pos);
      m.size = size->bytes;
      pos = skip_blanks(line, size->end);
    } else {
      break;
    }
  }
  // Descriptions often begin with a number ("8086 Disassemblers", "50 Line Screen Drivers"):
  // without a date beside it, a number is a size only when it looks like one on its own.
  if (size && !date) {
    const bool sized = m.size_text.find(',') != std::string_view::npos ||
                       m.size_text.back() < '0' || m.size_text.back() > '9' ||
                       pos >= line.size() || line[pos] == '|';
    if (!sized) {
      size.reset();
      m.size_text = {};
      m.size.reset();
      pos = size_start;
    }
  }

  // A word in lower case without an extension, or a number, starts prose ("Files uploaded
  // this week", "Bondwell 2 Laptop") far more often than it names a file: only a date after
  // it makes it an entry. Any other name must stand apart from what follows as the name
  // field pads it, unless a date, or a size after a name with an extension, says it is one.
  const std::string_view rest = line.substr(name_end);
  if ((has_lower && !has_extension) || digits_only) {
    if (!date) return m;
  } else if (!date && !(size && has_extension)) {
    const bool apart = rest.empty() ? has_extension
                                    : rest[0] == '\t' || rest.starts_with("  ") ||
                                          name.size() >= kNameField;
    if (!apart) return m;
  }

  m.kind = ModernKind::entry;
  m.name = name;
  m.description = trimmed(line.substr(pos));
  after_entry_ = true;
  return m;
}

void ModernFileReader::start_file() {
  reader_.start_file();
  pending_.clear();
  number_ = 0;
}

void ModernFileReader::line(std::string_view listing_line) {
  const bool cut = listing_line.size() >= kMaxLineLength;
  if (pending_.empty()) {
    split_at_line_feeds(listing_line, cut);
    return;
  }
  joined_.assign(pending_);
  joined_.append(listing_line);
  pending_.clear();
  split_at_line_feeds(joined_, cut);
}

void ModernFileReader::end_file() {
  if (pending_.empty()) return;
  joined_.swap(pending_);
  pending_.clear();
  emit(joined_);
}

void ModernFileReader::split_at_line_feeds(std::string_view text, bool cut) {
  std::size_t start = 0;
  bool ended = false;
  for (std::size_t lf; (lf = text.find('\n', start)) != std::string_view::npos; start = lf + 1) {
    emit(text.substr(start, lf - start));
    ended = true;
  }
  const std::string_view tail = text.substr(start);
  if (cut && !tail.empty() && tail.size() < kLongestJoinedLine) {
    pending_.assign(tail);
    return;
  }
  // An LF that ends the text ends its last line; it starts no empty one.
  if (!tail.empty() || !ended) emit(tail);
}

void ModernFileReader::emit(std::string_view line) { each_(reader_.read(line, ++number_)); }

}  // namespace tovask
