/*
 * Checks how numbers become text and how values are laid into picture templates. The number text
 * comes first because the same form turns up inside a template when a value is too wide for its
 * field. After the rules for single fields and for misuse, the program's own templates are filled
 * and compared to the last blank, since their columns depend on exact widths.
 */
#include "reports/templates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace tovask {
namespace {

struct NumberCase {
  double value;  // a float literal stands for a value the program holds in single precision
  std::string expected;
};

TEST(NumberTextTest, FormsOfNumbers) {
  // The first place belongs to the sign, a blank or a minus, and -0.0 counts as 0. The zero before
  // the point is left out, so -0.5 gives "-.5". Up to 16 significant digits are shown, without
  // trailing zeros. A float literal is widened to double, which brings its rounding error into
  // view, as with 0.1f.
  const std::vector<NumberCase> cases = {
      {0, " 0"},
      {-0.0, " 0"},
      {12, " 12"},
      {-3, "-3"},
      {32767, " 32767"},
      {9999999999999998.0, " 9999999999999998"},
      {0.5, " .5"},
      {-0.5, "-.5"},
      {5.5, " 5.5"},
      {2.5f, " 2.5"},
      {0.1f, " .1000000014901161"},
      {0.3f, " .300000011920929"},
      {123.456f, " 123.4560012817383"},
      {12345.6f, " 12345.599609375"},
      {-123.456f, "-123.4560012817383"},
      // From 0.1 on the fixed form; a double 0.1 is exact to 16 digits.
      {0.1, " .1"},
      {std::nextafter(0.1, 0.0), " 9.999999999999999E-002"},
      {0.05f, " 5.000000074505806E-002"},
      {-0.05f, "-5.000000074505806E-002"},
      {1e-5, " 1E-005"},
      {1e-5f, " 9.999999747378752E-006"},
      {0.0625, " 6.25E-002"},
      // From 10^16 on the E form, whole or not.
      {1e16, " 1E+016"},
      {-1e16, "-1E+016"},
      {2.5e16, " 2.5E+016"},
      {1e20f, " 1.000000020040877E+020"},
      {1e100, " 1E+100"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(number_text(c.value), c.expected) << "value " << c.value;
  }
}

TEST(NumberTextTest, ConsoleNumberEndsInOneBlank) {
  // The number brings its own blanks, so the words around it have none. A minus takes the place of
  // the leading blank, hence "Pausing-3 seconds".
  EXPECT_EQ("Took" + console_number(12) + "Seconds", "Took 12 Seconds");
  EXPECT_EQ("Pausing" + console_number(-3) + "seconds", "Pausing-3 seconds");
  EXPECT_EQ(console_number(0.5), " .5 ");
}

struct FieldCase {
  std::string_view picture;
  double value;
  std::string expected;
};

TEST(FillTemplateTest, NumericFields) {
  // Rounding comes before the check of the width: 9999.4 becomes 9999 and fits "####", while
  // 9999.5 becomes 10000 and does not, yet the text after "%" shows 9999.5. A minus uses up one
  // place of the field. It also stays when the digits round to 0, so -0.4 gives "-0".
  const std::vector<FieldCase> cases = {
      // Rounding: a half goes away from zero; what rounds to 0 shows the digit 0.
      {"####,###", 0.4, "       0"},
      {"####,###", 0.5, "       1"},
      {"####,###", 2.5, "       3"},
      {"####,###", -2.5, "      -3"},
      {"####,###", 1500 / 1000.0f, "       2"},
      {"####,###", 499 / 1000.0f, "       0"},
      {"####,###", 0, "       0"},
      {"####,###", 123456, " 123,456"},
      {"####,###", 45678.901f, "  45,679"},
      {"####,###", -999999, "-999,999"},
      {"###,###", 1234, "  1,234"},
      {"###,###", 999999, "999,999"},
      {"###,###", 999999.4f, "999,999"},
      // Past the capacity: "%", the number text of the value itself, one blank.
      {"###,###", 999999.5f, "%999999.5 "},
      {"###,###", 1000000, "%1000000 "},
      {"####,###", -1000000, "%-1000000 "},
      {"####", 9999, "9999"},
      {"####", 9999.4, "9999"},
      {"####", 9999.5, "%9999.5 "},
      {"####", 10000, "%10000 "},
      {"####", 12345.6f, "%12345.599609375 "},
      {"####", 1e16, "%1E+016 "},
      {"####", -999, "-999"},
      {"####", -1000, "%-1000 "},  // the digits fit, the sign does not
      {"##", 99, "99"},
      {"##", 99.5, "%99.5 "},
      {"##", 100, "%100 "},
      {"##", 5, " 5"},
      {"##", -9, "-9"},
      {"##", -10, "%-10 "},
      {"##", -0.4, "-0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fill_template(c.picture, {c.value}), c.expected)
        << "picture \"" << c.picture << "\" value " << c.value;
  }
}

TEST(FillTemplateTest, TextFieldsAndLiterals) {
  // Both backslashes count towards the width, so this field is four wide with its two blanks.
  // Longer text loses its end, shorter text is filled with blanks on the right.
  EXPECT_EQ(fill_template("\\  \\", {"abcdef"}), "abcd");
  EXPECT_EQ(fill_template("\\  \\", {"ab"}), "ab  ");
  EXPECT_EQ(fill_template("\\  \\", {""}), "    ");
  EXPECT_EQ(fill_template("\\\\", {")"}), ") ");
  // Backslashes are paired from the left: a field of two is followed at once by a field of three.
  EXPECT_EQ(fill_template("\\\\\\ \\", {"ab", "xyz"}), "abxyz");
  // Literals before, between and after the fields; a backslash without a closing one is literal.
  EXPECT_EQ(fill_template("[##] \\x \\ \\ \\ \\ end", {7, "ab", "c"}), "[ 7] \\x ab  c   end");
  // The overflow replaces the field; the literals that follow keep their place after it.
  EXPECT_EQ(fill_template("##|", {123}), "%123 |");
}

TEST(FillTemplateTest, MisusedTemplateIsRefused) {
  // A value left over after the last field is an error; the picture is not started again for it.
  EXPECT_THROW(fill_template("##", {1, 2}), std::invalid_argument);
  EXPECT_THROW(fill_template("##", {"text"}), std::invalid_argument);
  EXPECT_THROW(fill_template("\\ \\", {1}), std::invalid_argument);
}

TEST(FillTemplateTest, TheProgramsTemplates) {
  const std::string utilities =
      fill_template(area_line_template, {57, "Files in Area ", 3, ")", "Utilities"});
  EXPECT_EQ(utilities, "  57 Files in Area  3) Utilities" + std::string(40, ' '));
  // The name begins after 23 characters and has a field of 49: "Utilities" fills 9 of them and 40
  // blanks follow.
  EXPECT_EQ(utilities.size(), 72u);

  const std::string totals = fill_template(
      totals_line_template,
      {1234, "Total Files in", 12, "File Areas for a Total of", 45678.901, "KB Online."});
  EXPECT_EQ(totals, "1234 Total Files in 12 File Areas for a Total of  45,679 KB Online. ");
  EXPECT_EQ(totals.size(), 68u);

  const std::string description(35, 'd');
  const std::string entry =
      fill_template(listing_entry_template, {"FILELIST.LST", 45678, "03-18-88", description});
  EXPECT_EQ(entry, "FILELIST.LST   45,678  03-18-88  " + description + "  ");
  EXPECT_EQ(entry.size(), 70u);
  // Matches the listing entry up to the description, which starts after 33 characters in both, but
  // has four more blanks at the end: 74 characters against 70.
  const std::string archive =
      fill_template(archive_entry_template, {"FILELIST.ARC", 400, "03-18-88", description});
  EXPECT_EQ(archive, "FILELIST.ARC      400  03-18-88  " + description + std::string(6, ' '));
  EXPECT_EQ(archive.size(), 74u);

  // The caller divides by 1000 and the picture rounds, so 1234.567 becomes 1,235.
  const std::string kilobytes = fill_template(
      kilobytes_line_template, {1234567 / 1000.0f, "KB in Area ", 3, ")", "General Utilities"});
  EXPECT_EQ(kilobytes, "  1,235 KB in Area  3) General Utilities" + std::string(32, ' '));

  // An overflow makes the line longer and moves what follows. Here "%100 " takes five places
  // instead of two, and in the next check "%10000 " takes seven instead of four, so both lines
  // grow from 72 to 75 characters.
  EXPECT_EQ(fill_template(area_line_template, {57, "Files in Area ", 100, ")", "Utilities"}),
            "  57 Files in Area %100 ) Utilities" + std::string(40, ' '));
  EXPECT_EQ(fill_template(area_line_template, {10000, "Files in Area ", 3, ")", "U"}),
            "%10000  Files in Area  3) U" + std::string(48, ' '));
  const std::string long_name(60, 'n');
  EXPECT_EQ(fill_template(area_line_template, {1, "Files in Area ", 3, ")", long_name}),
            "   1 Files in Area  3) " + long_name.substr(0, 49));
  // An empty name still fills its field with blanks, which keeps the line at 72 characters.
  EXPECT_EQ(fill_template(area_line_template, {1, "Files in Area ", 3, ")", ""}),
            "   1 Files in Area  3) " + std::string(49, ' '));
}

}  // namespace
}  // namespace tovask
