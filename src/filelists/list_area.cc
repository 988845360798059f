#include "filelists/list_area.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>

#include "filelists/entry_line.h"
#include "system/text_file.h"

namespace tovask {

double size_column_value(std::string_view line) {
  if (line.size() <= 14) return 0;
  // Columns 15 to 21 with their first comma removed.
  const std::string_view field = line.substr(14, 7);
  char column[7];
  std::size_t size = field.size();
  const std::size_t comma = field.find(',');
  if (comma == std::string_view::npos) {
    std::memcpy(column, field.data(), size);
  } else {
    std::memcpy(column, field.data(), comma);
    std::memcpy(column + comma, field.data() + comma + 1, size - comma - 1);
    --size;
  }
  std::size_t i = 0;
  while (i < size && (column[i] == ' ' || column[i] == '\t' || column[i] == '\n')) ++i;
  bool negative = false;
  if (i < size && (column[i] == '+' || column[i] == '-')) negative = column[i++] == '-';
  // Digits, then a decimal point with more digits; nothing else (no exponent, no hex).
  const std::size_t start = i;
  std::uint32_t whole = 0;  // at most seven digits
  while (i < size && static_cast<unsigned char>(column[i] - '0') <= 9) {
    whole = whole * 10 + static_cast<std::uint32_t>(column[i] - '0');
    ++i;
  }
  bool digits = i > start;
  if (i < size && column[i] == '.') {
    ++i;
    const std::size_t fraction = i;
    while (i < size && static_cast<unsigned char>(column[i] - '0') <= 9) ++i;
    digits = digits || i > fraction;
    if (!digits) return 0;
    // from_chars reads the C form whatever the locale, rounded as a fraction must be.
    double value = 0;
    std::from_chars(column + start, column + i, value, std::chars_format::fixed);
    return negative ? -value : value;
  }
  if (!digits) return 0;
  const double value = whole;
  return negative ? -value : value;
}

AreaTotals list_area(std::string_view files_bbs_path, Listing& listing, FileSystem& files,
                     std::span<AreaSink* const> side_outputs) {
  TextReader reader(files.open_read(files_bbs_path));
  AreaTotals totals;
  std::string line;
  while (reader.read_text_line(line)) {
    if (is_entry_line(line)) {
      totals.entry_count += 1.0f;
      // The exact sum, rounded once to single precision.
      totals.byte_count =
          static_cast<float>(static_cast<double>(totals.byte_count) + size_column_value(line));
    }
    listing.copy_line(line);
    for (AreaSink* sink : side_outputs) sink->line(line);
  }
  return totals;
}

}  // namespace tovask
