#include "reports/statistics_message.h"

#include <string>
#include <vector>

#include "reports/area_summary.h"
#include "reports/date_time.h"
#include "system/cp437.h"
#include "system/text_file.h"

namespace tovask {

namespace {

constexpr std::string_view kBlockMarker = " File";

}  // namespace

bool is_statistics_heading(std::string_view line) { return line.starts_with(kBlockMarker); }

void update_statistics_message(std::string_view filemsg_name, const ReportTotals& totals,
                               std::string_view date_text, FileSystem& files, Console& console,
                               Clock& clock) {
  if (!files.exists(filemsg_name)) return;
  if (files.file_size(filemsg_name) == 0) {
    files.remove_file(filemsg_name);
    return;
  }
  write_line(console, std::string(1, kSquare) + " Updating " + to_upper_cp437(filemsg_name));

  // The operator's lines are kept whole, however long, and however many. What follows a Ctrl-Z
  // (a trailer some editors put there) goes back after the last line as it was.
  std::vector<std::string> message_lines;
  std::string after_ctrl_z;
  bool block_found = false;
  {
    TextReader reader(files.open_read(filemsg_name));
    std::string line;
    while (reader.read_whole_line(line)) {
      if (is_statistics_heading(line)) block_found = true;
      message_lines.push_back(line);
    }
    after_ctrl_z = reader.read_after_ctrl_z();
  }
  if (!block_found) {
    message_lines.emplace_back();
    message_lines.emplace_back(kBlockMarker);
  }

  TextWriter message(files.create_replacement(filemsg_name));
  for (std::size_t i = 0; i < message_lines.size(); ++i) {
    if (!is_statistics_heading(message_lines[i])) {
      message.write_line(message_lines[i]);
      continue;
    }
    message.write_line(std::string(kStatisticsHeading) + std::string(date_text) + " " +
                       make_time_text(clock));
    message.write_line(totals_line(totals.total_files, totals.included_areas, totals.total_bytes));
    ++i;  // the old block's totals line
  }
  message.write(after_ctrl_z);
  message.close();
}

}  // namespace tovask
