/*
 * Lays values into a fixed-column picture, alternating between copying literal characters and
 * replacing the next field with a value formatted to its exact width. A numeric value that cannot
 * fit goes out through number_text() in the overflow form, which may be wider than the field and
 * push the later columns right. Scanning is by position alone, so the values must come in the
 * order of the fields and match their kinds, or fill_template() throws.
 */
#include "filelists/picture.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace tovask {

namespace {

// From here on a whole number has 17 digits or more, so number_text() turns to the exponent form:
// 1e16 gives " 1E+016".
constexpr double kLargestPlainWhole = 1e16;

enum class FieldKind { none, numeric, text };

struct Field {
  FieldKind kind = FieldKind::none;
  std::size_t begin = 0;  // position in the picture
  std::size_t width = 0;
  bool grouped = false;  // the numeric field holds a ","
};

bool is_numeric_mark(char c) { return c == '#' || c == ','; }

// The field that starts at `pos`, or kind none when the character there is a literal.
Field field_at(std::string_view picture, std::size_t pos) {
  Field field;
  field.begin = pos;
  if (is_numeric_mark(picture[pos])) {
    field.kind = FieldKind::numeric;
    std::size_t end = pos;
    while (end < picture.size() && is_numeric_mark(picture[end])) {
      if (picture[end] == ',') field.grouped = true;
      ++end;
    }
    // Commas count towards the width wherever they stand: "####,###" is 8 wide and takes at most
    // "999,999" or "-999,999".
    field.width = end - pos;
  } else if (picture[pos] == '\\') {
    std::size_t end = pos + 1;
    while (end < picture.size() && picture[end] == ' ') ++end;
    // A backslash with no partner after blanks alone leaves the kind at none, so it is copied as a
    // literal.
    if (end < picture.size() && picture[end] == '\\') {
      field.kind = FieldKind::text;
      field.width = end + 1 - pos;
    }
  }
  return field;
}

// Copies literals from `pos` to `line` up to the next field (or the end); returns that field.
Field copy_literals(std::string_view picture, std::size_t& pos, std::string& line) {
  while (pos < picture.size()) {
    Field field = field_at(picture, pos);
    if (field.kind != FieldKind::none) return field;
    line += picture[pos++];
  }
  return Field{};
}

std::string overflow_text(double value) {
  std::string text = number_text(value);
  if (!text.empty() && text[0] == ' ') text.erase(0, 1);
  return "%" + text + " ";
}

std::string format_numeric(double value, const Field& field) {
  const double whole = std::round(value);  // a half rounds away from zero
  std::string digits;
  if (whole == 0) {
    digits = "0";
  } else {
    // The largest double has 309 digits before the point, so 400 bytes hold any finite value.
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%.0f", std::fabs(whole));
    digits = buffer;
  }
  if (digits.size() > field.width) return overflow_text(value);
  std::string text;
  if (field.grouped) {
    for (std::size_t i = 0; i < digits.size(); ++i) {
      // A comma goes in where a multiple of three digits remains: 1234567 gets one before the "2"
      // (6 left) and before the "5" (3 left).
      if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
      text += digits[i];
    }
  } else {
    text = digits;
  }
  if (value < 0) text.insert(0, 1, '-');
  // Commas and sign can overflow a field the bare digits fit: 1234567 in "####,###" becomes 9
  // characters and goes out as "%1234567 ".
  if (text.size() > field.width) return overflow_text(value);
  return std::string(field.width - text.size(), ' ') + text;
}

std::string format_text(std::string_view value, std::size_t width) {
  std::string text(value.substr(0, width));
  text.resize(width, ' ');
  return text;
}

// "." and the digits after it with their trailing zeros dropped; nothing when none is left.
std::string fraction_part(std::string_view digits) {
  const std::size_t last = digits.find_last_not_of('0');
  if (last == std::string_view::npos) return {};
  std::string fraction(1, '.');
  fraction.append(digits.substr(0, last + 1));
  return fraction;
}

}  // namespace

std::string fill_template(std::string_view picture, std::initializer_list<TemplateValue> values) {
  std::string line;
  std::size_t pos = 0;
  for (const TemplateValue& value : values) {
    const Field field = copy_literals(picture, pos, line);
    if (field.kind == FieldKind::none) {
      throw std::invalid_argument("More values than fields in a picture template");
    }
    if ((field.kind == FieldKind::numeric) != value.is_number()) {
      throw std::invalid_argument("A value of the wrong kind for its template field");
    }
    line += field.kind == FieldKind::numeric ? format_numeric(value.number(), field)
                                             : format_text(value.text(), field.width);
    // Resuming just past the field lets two text fields touch: the next backslash opens a new
    // field instead of closing this one.
    pos = field.begin + field.width;
  }
  // With fewer values than fields, this stops at the first unfilled field and the line ends there.
  copy_literals(picture, pos, line);
  return line;
}

std::string number_text(double value) {
  std::string text = value < 0 ? "-" : " ";
  const double magnitude = std::fabs(value);
  if (!std::isfinite(magnitude)) return text + (std::isnan(magnitude) ? "NAN" : "INF");
  char buffer[400];
  if (magnitude < kLargestPlainWhole && magnitude == std::floor(magnitude)) {
    std::snprintf(buffer, sizeof buffer, "%.0f", magnitude);
    return text + buffer;
  }
  // 16 significant digits of the value as held: "d.ddddddddddddddde+xx".
  std::snprintf(buffer, sizeof buffer, "%.15e", magnitude);
  const std::string_view held(buffer);
  const std::size_t e = held.find('e');
  const std::string digits = std::string(held.substr(0, 1)) + std::string(held.substr(2, e - 2));
  const int exponent = std::atoi(buffer + e + 1);
  // The exponent places the point within the 16 digits: 0.5 has exponent -1 and no integer digits,
  // giving " .5", while 15 leaves no fraction.
  if (exponent >= -1 && exponent <= 15) {
    const std::size_t integer_digits = static_cast<std::size_t>(exponent + 1);
    return text + digits.substr(0, integer_digits) + fraction_part(digits.substr(integer_digits));
  }
  char exponent_text[16];
  std::snprintf(exponent_text, sizeof exponent_text, "E%c%03d", exponent < 0 ? '-' : '+',
                std::abs(exponent));
  return text + digits.substr(0, 1) + fraction_part(std::string_view(digits).substr(1)) +
         exponent_text;
}

}  // namespace tovask
