/*
 * Turns the command line into one settled RunSettings and reports it on the console.
 * command_tail_from_arguments joins the words into the tail, read_run_settings cuts that at each
 * "/" and stores what a switch gives, and settle_run_settings then works out the values that
 * depend on several switches or on none being given. Settling comes last because switches may
 * stand in any order, so the listing's path and /b against /c cannot be decided while parsing. The
 * functions share no state beyond the RunSettings passed along.
 */
#include "run/run_settings.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "reports/templates.h"
#include "system/cp437.h"
#include "system/run_error.h"

namespace tovask {

namespace {

constexpr int kTitleWidth = 80;
// Far beyond any single-precision exponent; larger ones count as this.
constexpr long kExponentLimit = 1000000;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Takes off the blank that joined this switch to the next word, and no more: "LIST  " keeps one of
// its two.
void remove_one_trailing_blank(std::string& text) {
  if (!text.empty() && text.back() == ' ') text.pop_back();
}

}  // namespace

// The words {"/tMy", "Board", "/f"} become "/tMy Board /f", so an argument may hold blanks, and
// one followed by another switch ends in the joining blank.
std::string command_tail_from_arguments(const std::vector<std::string>& words) {
  std::string tail;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) tail += ' ';
    tail += words[i];
  }
  const std::size_t first = tail.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : tail.substr(first);
}

// Reads the longest number at the start and ignores the rest: " 12abc" gives 12. The text is
// copied piece by piece into `number`, so from_chars sees a form it accepts.
float numeric_argument(std::string_view argument) {
  std::size_t i = 0;
  while (i < argument.size() &&
         (argument[i] == ' ' || argument[i] == '\t' || argument[i] == '\n')) {
    ++i;
  }
  bool negative = false;
  if (i < argument.size() && (argument[i] == '+' || argument[i] == '-')) {
    // A plus sign is dropped, since from_chars takes a minus in front of a number but no plus.
    negative = argument[i++] == '-';
  }
  std::string number = negative ? "-" : "";
  std::string digits;  // the mantissa's digits, without the point
  std::size_t integer_digits = 0;
  while (i < argument.size() && is_digit(argument[i])) {
    digits += argument[i++];
    ++integer_digits;
  }
  number += digits;
  if (i < argument.size() && argument[i] == '.') {
    number += argument[i++];
    while (i < argument.size() && is_digit(argument[i])) {
      digits += argument[i];
      number += argument[i++];
    }
  }
  // No digit at all, as in "", "-" or ".", counts as 0; /s without a number therefore sets the
  // security limit to 0.
  if (digits.empty()) return 0;
  long exponent = 0;
  if (i < argument.size() && (argument[i] == 'E' || argument[i] == 'e')) {
    std::size_t j = i + 1;
    bool exponent_negative = false;
    if (j < argument.size() && (argument[j] == '+' || argument[j] == '-')) {
      exponent_negative = argument[j++] == '-';
    }
    const std::size_t exponent_start = j;
    while (j < argument.size() && is_digit(argument[j])) {
      // Capped at each digit, so a long exponent cannot overflow the long. The value serves the
      // range test below; `number` keeps the digits as written.
      exponent = std::min(exponent * 10 + (argument[j++] - '0'), kExponentLimit);
    }
    // An exponent letter without digits is not part of the number.
    if (j > exponent_start) {
      number += 'e';
      number.append(argument.substr(i + 1, j - i - 1));
      if (exponent_negative) exponent = -exponent;
    }
  }
  // Rounded once, from the decimal text straight to single precision.
  float value = 0;
  const std::from_chars_result result =
      std::from_chars(number.data(), number.data() + number.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    // Out of range either way: too large when the leading digit stands at 10^0 or above.
    const std::size_t leading = digits.find_first_not_of('0');
    // "123e40" has three integer digits and no leading zero: 3 - 1 - 0 + 40 = 42, too large.
    // "0.001e-50" gives 1 - 1 - 3 - 50 = -53, too small, and becomes zero. A digit other than 0
    // exists here, because a zero mantissa is never out of range.
    const long order =
        static_cast<long>(integer_digits) - 1 - static_cast<long>(leading) + exponent;
    if (order >= 0) {
      throw RunError(kOverflow, "Number too large for a switch: " + std::string(argument));
    }
    return negative ? -0.0f : 0.0f;
  }
  return value;
}

RunSettings read_run_settings(std::string_view command_tail, std::vector<std::string>* skipped) {
  RunSettings settings;
  const std::size_t first = command_tail.find_first_not_of(' ');
  const std::string_view tail =
      first == std::string_view::npos ? std::string_view() : command_tail.substr(first);

  // Walks character by character and acts at each "/"; an argument holds none, so passing over it
  // again is harmless. Text before the first switch is ignored. When a switch is repeated, its
  // last argument counts.
  for (std::size_t i = 0; i < tail.size(); ++i) {
    if (tail[i] != '/') continue;
    if (i + 1 >= tail.size()) {
      if (skipped != nullptr) skipped->emplace_back("/");
      break;
    }
    // The argument runs from after the letter to the next "/" or the end of the tail.
    const std::size_t start = i + 2;
    std::string_view argument;
    if (start <= tail.size()) {
      const std::size_t slash = tail.find('/', start);
      argument = tail.substr(
          start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    }
    // The letter counts in either case. Arguments are stored with their blanks, which
    // settle_run_settings trims for /n and /p.
    switch (to_upper_cp437(tail[i + 1])) {
      case 'A':
        settings.archive_batch = std::string(argument);
        settings.archive_requested = true;
        break;
      case 'T':
        settings.title_text = std::string(argument);
        settings.title_given = true;
        break;
      case 'S':
        settings.max_security = numeric_argument(argument);
        break;
      case 'F':
        settings.format_for_printers = true;
        break;
      case 'P':
        settings.dest_path = std::string(argument);
        settings.dest_path_given = true;
        break;
      case 'N':
        // /n alone replaces the default name with an empty one; make_run_plan refuses that, not
        // the parser.
        settings.output_name = to_upper_cp437(argument);
        break;
      case 'Q':
        settings.no_sort = true;
        break;
      case 'C':
        settings.filemsg_with_clr = true;
        break;
      case 'E':
        settings.archive_as_exe = true;
        break;
      case 'B':
        settings.filemsg_plain = true;
        break;
      case 'K':
        settings.archive_only = true;
        break;
      case 'D':
        settings.pause_seconds = numeric_argument(argument);
        break;
      default:
        // A "/" right after a "/" begins the next switch: the first stands alone.
        if (skipped != nullptr) skipped->emplace_back(tail.substr(i, tail[i + 1] == '/' ? 1 : 2));
        break;
    }
  }

  return settle_run_settings(std::move(settings));
}

// Works on its own copy and derives the title and path afresh, so settings that did not come from
// switches can be passed too.
RunSettings settle_run_settings(RunSettings settings) {
  // A title longer than the line leaves no room to centre it: no leading blanks then.
  const long padding = (kTitleWidth - static_cast<long>(settings.title_text.size())) / 2;
  settings.listing_title = std::string(static_cast<std::size_t>(padding > 0 ? padding : 0), ' ') +
                           " " + settings.title_text;
  if (settings.dest_path_given && !settings.dest_path.empty() && settings.dest_path.back() == ' ') {
    settings.dest_path.pop_back();
    settings.dest_path = to_upper_cp437(settings.dest_path);
  }
  remove_one_trailing_blank(settings.output_name);
  // Joined as they stand, with no separator put in: a /p path must end in its own backslash. Both
  // parts must have lost their trailing blank by now, or it would end up inside the path.
  settings.output_path = settings.dest_path + settings.output_name;
  if (settings.filemsg_plain) settings.filemsg_with_clr = false;
  // Catches an argument without a number as well as /d0. A negative pause is left as it is.
  if (settings.pause_seconds == 0) settings.pause_seconds = 4;
  return settings;
}

// Expects settled settings: the /b and /c lines are tested separately and would both appear if
// settling had not cleared one.
void write_banner_and_settings(const RunSettings& settings, Console& console) {
  console.move_to(2, 1);
  write_line(console, "Tovask ver 1.3                      03/18/88");
  console.move_to(3, 1);
  write_line(console, "Files listings, summaries and FILES.BBS upkeep for DOS-style boards");
  console.end_line();

  const auto setting_line = [&console](const std::string& text) {
    console.write(std::string(1, kSquare));
    write_line(console, text);
  };
  if (settings.dest_path_given) {
    // Upper-cased for display alone; a path that ended the tail is still stored as typed.
    setting_line(" Destination Path is " + to_upper_cp437(settings.dest_path));
  } else {
    setting_line(" Destination Path is Current Directory");
  }
  setting_line(" Output Filename is " + settings.output_name);
  if (settings.format_for_printers) {
    setting_line(" Formatting " + settings.output_name + " for Printers and Updating FILES.BBS");
  } else {
    setting_line(" Not Formatting " + settings.output_name + " for Printers");
  }
  // /k has no line of its own without /a, since it is the archive that replaces the listing.
  if (settings.archive_only && settings.archive_requested) {
    setting_line(" Only Updating FILES.BBS with Archived Listing and Deleting " +
                 settings.output_name);
  }
  setting_line(" Reading File Areas up to Security" + console_number(settings.max_security));
  setting_line(" Using a Title of " + settings.title_text);
  if (settings.archive_requested) {
    setting_line(" Shelling to Batch File " + to_upper_cp437(settings.archive_batch));
  }
  if (settings.no_sort) setting_line(" Not Sorting Output FILES.BBS");
  if (settings.filemsg_with_clr) setting_line(" Updating FILEMSG.BBS and FILEMSG.CLR");
  if (settings.filemsg_plain) setting_line(" Updating FILEMSG.BBS");
  setting_line(" Pausing for" + console_number(settings.pause_seconds) + "seconds on Completion");
  console.end_line();
}

}  // namespace tovask
