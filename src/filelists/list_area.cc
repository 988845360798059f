#include "filelists/list_area.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>

#include "filelists/entry_line.h"
#include "system/text_file.h"

namespace tovask {

namespace {

// The value of `size` characters, the i-th of which is at(i).
template <typename At>
double column_value(std::size_t size, At at) {
  std::size_t i = 0;
  while (i < size && (at(i) == ' ' || at(i) == '\t' || at(i) == '\n')) ++i;
  bool negative = false;
  if (i < size && (at(i) == '+' || at(i) == '-')) negative = at(i++) == '-';
  // Digits, then a decimal point with more digits; nothing else (no exponent, no hex).
  const std::size_t start = i;
  std::uint32_t whole = 0;  // at most seven digits
  while (i < size && static_cast<unsigned char>(at(i) - '0') <= 9) {
    whole = whole * 10 + static_cast<std::uint32_t>(at(i) - '0');
    ++i;
  }
  bool digits = i > start;
  if (i < size && at(i) == '.') {
    ++i;
    const std::size_t fraction = i;
    while (i < size && static_cast<unsigned char>(at(i) - '0') <= 9) ++i;
    digits = digits || i > fraction;
    if (!digits) return 0;
    // A fraction (rare in a size column) is put together and read by from_chars, which reads
    // the C form whatever the locale, rounded as a fraction must be.
    char text[7];
    for (std::size_t k = start; k < i; ++k) text[k - start] = at(k);
    double value = 0;
    std::from_chars(text, text + (i - start), value, std::chars_format::fixed);
    return negative ? -value : value;
  }
  if (!digits) return 0;
  const double value = whole;
  return negative ? -value : value;
}

}  // namespace

double size_column_value(std::string_view line) {
  if (line.size() <= 14) return 0;
  // Columns 15 to 21 with their first comma removed, read where they stand.
  const std::string_view field = line.substr(14, 7);
  const std::size_t comma = field.find(',');
  if (comma == std::string_view::npos) {
    return column_value(field.size(), [&](std::size_t i) { return field[i]; });
  }
  return column_value(field.size() - 1,
                      [&](std::size_t i) { return field[i < comma ? i : i + 1]; });
}

bool count_entries(std::string_view line, AreaTotals& totals) {
  if (!is_entry_line(line)) return false;
  totals.entry_count += 1.0f;
  totals.byte_count =
      static_cast<float>(static_cast<double>(totals.byte_count) + size_column_value(line));
  return true;
}

AreaTotals list_area(std::string_view files_bbs_path, LineSink& listing, FileSystem& files,
                     AreaSink* side_output) {
  return list_area(files.open_read(files_bbs_path), listing, side_output);
}

bool skips_area(const RunError& error) {
  switch (error.number()) {
    case kDeviceUnavailable:
    case kPathNotFound:
    case kFileNotFound:
    case kPermissionDenied:
    case kDeviceIoError:
      return true;
    default:
      return false;
  }
}

AreaTotals list_area(std::unique_ptr<InputFile> files_bbs, LineSink& listing,
                     AreaSink* side_output) {
  TextReader reader(std::move(files_bbs));
  AreaTotals totals;
  // Each line is a view of the read buffer: nothing is copied before the listing's buffer.
  std::string_view line;
  while (reader.next_text_line(line)) {
    count_entries(line, totals);
    listing.copy_line(line);
    if (side_output) side_output->line(line);
  }
  return totals;
}

}  // namespace tovask
