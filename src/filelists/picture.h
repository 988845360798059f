#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace tovask {

// Picture templates: fixed-column lines. A run of "#" and "," is a numeric field; a backslash,
// blanks and a backslash is a text field as wide as all of it. The FILES.BBS entries the
// update writes are laid out by them, and so are the report lines (reports/templates.h).

// The listing's and the archive's entry in the destination FILES.BBS.
inline constexpr std::string_view listing_entry_template =
    "\\           \\####,###  \\        \\\\                                   \\";
inline constexpr std::string_view archive_entry_template =
    "\\           \\####,###  \\        \\\\                                       \\";

// One value for a field: a number (held as the real it is) or a text.
class TemplateValue {
 public:
  TemplateValue(double number) : is_number_(true), number_(number) {}          // NOLINT
  TemplateValue(float number) : TemplateValue(static_cast<double>(number)) {}  // NOLINT
  TemplateValue(int number) : TemplateValue(static_cast<double>(number)) {}    // NOLINT
  TemplateValue(long number) : TemplateValue(static_cast<double>(number)) {}   // NOLINT
  TemplateValue(unsigned long number)                                          // NOLINT
      : TemplateValue(static_cast<double>(number)) {}
  TemplateValue(long long number) : TemplateValue(static_cast<double>(number)) {}  // NOLINT
  TemplateValue(unsigned long long number)                                         // NOLINT
      : TemplateValue(static_cast<double>(number)) {}
  TemplateValue(std::string_view text) : text_(text) {}    // NOLINT
  TemplateValue(const char* text) : text_(text) {}         // NOLINT
  TemplateValue(const std::string& text) : text_(text) {}  // NOLINT
  bool is_number() const { return is_number_; }
  double number() const { return number_; }
  std::string_view text() const { return text_; }

 private:
  bool is_number_ = false;
  double number_ = 0;
  std::string_view text_;
};

// Fills the fields from left to right; a number too wide for its field takes the overflow
// form "%" + its number text without the leading blank + " ".
std::string fill_template(std::string_view picture, std::initializer_list<TemplateValue> values);

// " 12", "-3", " .5", " 5.000000074505806E-002": a blank or "-", then the digits; a value that
// is not a whole number below 10^16 shows its 16 significant digits.
std::string number_text(double value);

}  // namespace tovask
