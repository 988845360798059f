#include "reports/summary_report.h"

#include "reports/area_summary.h"
#include "reports/date_time.h"
#include "reports/templates.h"
#include "system/cp437.h"
#include "system/text_file.h"

namespace tovask {

namespace {

std::string indented(std::size_t blanks, std::string_view text) {
  return std::string(blanks, ' ') + std::string(text);
}

}  // namespace

ReportTotals write_summary_report(AreaFile& areas, float max_security, std::string_view date_text,
                                  const std::optional<std::string>& size_line, FileSystem& files,
                                  Console& console, Clock& clock) {
  TextWriter report(files.create("summary.rpt"));
  console.end_line();
  write_line(console, std::string(1, kSquare) + " Writing SUMMARY.RPT");
  const std::string time_text = make_time_text(clock);

  report.write_line(" ");
  report.write_line(" ");
  report.write_line(indented(24, "Total Summary Information"));
  report.write_line(indented(24, date_text) + std::string(5, ' ') + time_text);
  report.write_line(indented(24, "========================="));
  report.write_line(" ");
  report.write_line(indented(30, "Files in Each Area"));
  report.write_line(indented(30, "------------------"));
  report.write_line(" ");

  ReportTotals totals;
  for (int n = 1; n <= areas.record_count(); ++n) {
    const AreaRecord& record = areas.read_area_record(n);
    if (!areas.passes_security(max_security)) continue;
    const auto index = static_cast<std::size_t>(n);
    report.write_line(area_line(areas.area_file_counts[index], n, record.area_name()));
    totals.total_files += areas.area_file_counts[index];
    totals.total_bytes += areas.area_byte_counts[index];
    totals.included_areas += 1;
  }

  report.write_line(" ");
  report.write_line(" ");
  report.write_line(indented(28, "Kilobytes in Each Area"));
  report.write_line(indented(28, "----------------------"));
  report.write_line(" ");

  for (int n = 1; n <= areas.record_count(); ++n) {
    const AreaRecord& record = areas.read_area_record(n);
    if (!areas.passes_security(max_security)) continue;
    const float kilobytes = areas.area_byte_counts[static_cast<std::size_t>(n)] / 1000.0f;
    report.write_line(fill_template(kilobytes_line_template,
                                    {kilobytes, "KB in Area ", n, ")", record.area_name()}));
  }

  report.write_line(" ");
  report.write_line(indented(35, "Totals"));
  report.write_line(indented(35, "======"));
  report.write_line(totals_line(totals.total_files, totals.included_areas, totals.total_bytes));
  report.write_line(" ");
  if (size_line) report.write_line(*size_line);
  report.close();
  return totals;
}

}  // namespace tovask
