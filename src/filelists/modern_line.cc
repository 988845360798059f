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

// What each byte is to the reading (0: a byte no name holds), looked up once per byte.
enum CharClass : unsigned char {
  kBlank = 1,
  kDigit = 2,
  kLower = 4,
  kUpper = 8,
  kNameMark = 16,
  kDot = 32,
};

// What DOS allows in a name, less the quotes, brackets and braces that prose and art use more
// than names do; code page 437 letters count, its box-drawing and shading bytes do not.
constexpr std::array<unsigned char, 256> kClasses = [] {
  std::array<unsigned char, 256> classes{};
  classes[' '] = classes['\t'] = kBlank;
  for (int c = '0'; c <= '9'; ++c) classes[static_cast<std::size_t>(c)] = kDigit;
  for (int c = 'a'; c <= 'z'; ++c) classes[static_cast<std::size_t>(c)] = kLower;
  for (int c = 'A'; c <= 'Z'; ++c) classes[static_cast<std::size_t>(c)] = kUpper;
  for (const char c : {'!', '#', '$', '%', '&', '-', '@', '^', '_', '~'}) {
    classes[static_cast<unsigned char>(c)] = kNameMark;
  }
  classes['.'] = kDot;
  for (int c = 128; c < 255; ++c) {
    if (c < 176 || c > 223) classes[static_cast<std::size_t>(c)] = kNameMark;
  }
  return classes;
}();

unsigned char class_of(char c) { return kClasses[static_cast<unsigned char>(c)]; }
bool is_blank(char c) { return class_of(c) == kBlank; }
bool is_digit(char c) { return class_of(c) == kDigit; }
char lower(char c) { return class_of(c) == kUpper ? static_cast<char>(c - 'A' + 'a') : c; }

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

inline std::string_view trimmed(std::string_view s) {
  std::size_t first = 0;
  std::size_t end = s.size();
  while (first < end && is_blank(s[first])) ++first;
  while (end > first && is_blank(s[end - 1])) --end;
  return s.substr(first, end - first);
}

// The year of the hundred that ends a year after the run's ("27" in 2026 is 2027, "28" is 1928).
int full_year(int two_digit_year, int run_year) {
  const int year = run_year - run_year % 100 + two_digit_year;
  if (year > run_year + 1) return year - 100;
  if (year <= run_year + 1 - 100) return year + 100;
  return year;
}

// The fields are read straight into the line (no field structs to copy: the reading runs
// for every line of the board). Each returns where its field ends, or 0 when there is none.

// Digits, or digits in groups of three set off by commas; a number too large for 64 bits is
// not a size. A following "bytes" belongs to the field.
// `lead`: the number of digits at `pos`.
std::size_t size_at(std::string_view s, std::size_t pos, std::size_t lead,
                    std::optional<std::uint64_t>& size) {
  if (lead == 0) return 0;
  std::size_t end = pos + lead;
  if (end < s.size() && s[end] == ',') {
    if (lead > 3) return 0;
    while (end < s.size() && s[end] == ',') {
      if (digits_at(s, end + 1) != 3) return 0;
      end += 4;
    }
  }
  if (!ends_field(s, end)) return 0;
  // 19 digits always fit in 64 bits; only a longer number needs watching.
  const std::size_t digits = lead + (end - pos - lead) / 4 * 3;
  if (digits > 20) return 0;
  std::uint64_t bytes = 0;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  for (std::size_t i = pos; i < end; ++i) {
    if (s[i] == ',') continue;
    const auto digit = static_cast<std::uint64_t>(s[i] - '0');
    if (digits == 20 && bytes > (kMax - digit) / 10) return 0;
    bytes = bytes * 10 + digit;
  }
  size = bytes;
  const std::size_t unit = skip_blanks(s, end);
  if (word_at(s, unit, "bytes") && ends_field(s, unit + 5)) return unit + 5;
  return end;
}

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

// MM-DD-YY, MM/DD/YY, MM-DD-YYYY, MM/DD/YYYY (month and day of one or two digits), MM-DD-1YY
// and MM/DD/1YY (the years since 1900, month and day of two digits), YYYY-MM-DD and DD-Mon-YY or
// DD-Mon-YYYY, followed perhaps by the time of day. A form that names no real day is still the date
// field, unread. `lead`: the number of digits at `pos`.
std::size_t date_at(std::string_view s, std::size_t pos, std::size_t lead, int run_year,
                    std::optional<CalendarDate>& date) {
  int year = 0;
  int month = 0;
  int day = 0;
  std::size_t end = 0;
  // `years_since_1900`: a year of three digits from 100 to 199 counts the years since 1900
  // (2002 printed as "102", as many programs printed a year after 1999).
  const auto year_at = [&](std::size_t at, bool years_since_1900) {
    const std::size_t n = digits_at(s, at);
    if (!ends_field(s, at + n)) return false;
    if (n == 3 && years_since_1900 && s[at] == '1') {
      year = 1900 + number_at(s, at, 3);
    } else if (n == 2 || n == 4) {
      year = number_at(s, at, n);
      if (n == 2) year = full_year(year, run_year);
    } else {
      return false;
    }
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
    if (separator != '-' && separator != '/') return 0;
    const std::size_t middle = digits_at(s, second);
    if ((middle == 1 || middle == 2) && separator_at(second + middle, separator) &&
        year_at(second + middle + 1, lead == 2 && middle == 2)) {
      month = number_at(s, pos, lead);
      day = number_at(s, second, middle);
    } else if (separator == '-' && separator_at(second + 3, '-') && year_at(second + 4, false)) {
      day = number_at(s, pos, lead);
      for (std::size_t m = 0; m < kMonths.size(); ++m) {
        if (word_at(s, second, kMonths[m])) month = static_cast<int>(m) + 1;
      }
      if (month == 0) return 0;
    } else {
      return 0;
    }
  } else {
    return 0;
  }

  if (is_real_day(year, month, day)) date = CalendarDate{year, month, day};
  const std::size_t time = skip_blanks(s, end);
  const std::size_t time_stop = time > end ? time_end(s, time) : 0;
  return time_stop != 0 ? time_stop : end;
}

// A line that is not an entry shows no entry fields.
void clear_fields(ModernLine& m) {
  m.name = {};
  m.size_text = {};
  m.size.reset();
  m.date_text = {};
  m.date.reset();
  m.description = {};
}

}  // namespace

void ModernLineReader::read(std::string_view line, int number, ModernLine& m) {
  m.kind = ModernKind::text;
  m.number = number;
  m.line = line;
  clear_fields(m);
  if (!line.empty() && (is_blank(line[0]) || line[0] == '|')) {
    // An indented line continues the entry above it; a blank one only separates.
    std::string_view text = trimmed(line);
    if (after_entry_ && !text.empty()) {
      m.kind = ModernKind::continuation;
      if (text.front() == '|') text = trimmed(text.substr(1));
      m.description = text;
    } else {
      after_entry_ = false;
    }
    return;
  }

  after_entry_ = false;
  // The name in one pass: where it ends, and what kinds of byte it holds.
  unsigned char kinds = 0;
  std::size_t dot = std::string_view::npos;
  std::size_t name_end = 0;
  for (; name_end < line.size(); ++name_end) {
    const unsigned char kind = class_of(line[name_end]);
    if (kind <= kBlank) break;
    kinds |= kind;
    if (kind == kDot) dot = name_end;
  }
  if (name_end < line.size() && class_of(line[name_end]) != kBlank) return;
  if (name_end > kLongestName || (kinds & (kDigit | kLower | kUpper)) == 0) return;
  const bool digits_only = (kinds & ~(kDigit | kDot)) == 0;
  const std::string_view name = line.substr(0, name_end);
  const bool has_lower = (kinds & kLower) != 0;
  const bool has_extension = dot != std::string_view::npos && dot > 0 && name_end - dot - 1 >= 1 &&
                             name_end - dot - 1 <= 4;

  std::size_t pos = skip_blanks(line, name_end);
  bool has_size = false;
  bool has_date = false;
  std::size_t size_start = 0;
  for (int field = 0; field < 2 && pos < line.size(); ++field) {
    // Both a size and a date start with a digit.
    const std::size_t lead = digits_at(line, pos);
    if (lead == 0) break;
    std::size_t end = 0;
    if (!has_date && (end = date_at(line, pos, lead, run_year_, m.date)) != 0) {
      has_date = true;
      m.date_text = line.substr(pos, end - pos);
    } else if (!has_size && (end = size_at(line, pos, lead, m.size)) != 0) {
      has_size = true;
      size_start = pos;
      m.size_text = line.substr(pos, end - pos);
    } else {
      break;
    }
    pos = skip_blanks(line, end);
  }
  // Descriptions often begin with a number ("8086 Disassemblers", "50 Line Screen Drivers"):
  // without a date beside it, a number is a size only when it looks like one on its own.
  if (has_size && !has_date) {
    const bool sized = m.size_text.find(',') != std::string_view::npos ||
                       m.size_text.back() < '0' || m.size_text.back() > '9' || pos >= line.size() ||
                       line[pos] == '|';
    if (!sized) {
      has_size = false;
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
    if (!has_date) return clear_fields(m);
  } else if (!has_date && !(has_size && has_extension)) {
    const bool apart = rest.empty()
                           ? has_extension
                           : rest[0] == '\t' || rest.starts_with("  ") || name.size() >= kNameField;
    if (!apart) return clear_fields(m);
  }

  m.kind = ModernKind::entry;
  m.name = name;
  m.description = trimmed(line.substr(pos));
  after_entry_ = true;
  return;
}

void ModernFileReader::start_file() {
  reader_.start_file();
  pending_.clear();
  number_ = 0;
}

void ModernFileReader::line(std::string_view listing_line, bool without_line_feeds) {
  const bool cut = listing_line.size() >= kMaxLineLength;
  if (pending_.empty()) {
    if (without_line_feeds && !cut) {
      emit(listing_line);
      return;
    }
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

void ModernFileReader::emit(std::string_view line) {
  reader_.read(line, ++number_, current_);
  each_(current_);
}

}  // namespace tovask
