#include "filelists/list_area.h"

#include <charconv>
#include <string>

#include "filelists/entry_line.h"
#include "system/text_file.h"

namespace tovask {

double size_column_value(std::string_view line) {
  std::string column(line.size() > 14 ? line.substr(14, 7) : std::string_view());
  const std::size_t comma = column.find(',');
  if (comma != std::string::npos) column.erase(comma, 1);
  std::size_t i = 0;
  while (i < column.size() && (column[i] == ' ' || column[i] == '\t' || column[i] == '\n')) ++i;
  bool negative = false;
  if (i < column.size() && (column[i] == '+' || column[i] == '-')) negative = column[i++] == '-';
  // Digits, then a decimal point with more digits; nothing else (no exponent, no hex).
  const std::size_t start = i;
  bool digits = false;
  while (i < column.size() && column[i] >= '0' && column[i] <= '9') {
    ++i;
    digits = true;
  }
  if (i < column.size() && column[i] == '.') {
    ++i;
    while (i < column.size() && column[i] >= '0' && column[i] <= '9') {
      ++i;
      digits = true;
    }
  }
  if (!digits) return 0;
  // from_chars reads the C form whatever the locale.
  double value = 0;
  std::from_chars(column.data() + start, column.data() + i, value, std::chars_format::fixed);
  return negative ? -value : value;
}

AreaTotals list_area(int area_number, const AreaRecord& record, AreaFile& areas, Listing& listing,
                     FileSystem& files) {
  TextReader reader(files.open_read(record.area_path() + "\\files.bbs"));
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
  }
  areas.area_file_counts[static_cast<std::size_t>(area_number)] = totals.entry_count;
  areas.area_byte_counts[static_cast<std::size_t>(area_number)] = totals.byte_count;
  return totals;
}

}  // namespace tovask
