/*
 * Adds up the per-area results and writes them as the summary report. Both functions walk the area
 * file through for_each_listed_area() with the same filter, so the totals cover the areas that the
 * two sections show. Results are looked up by record number, and names come from the area records.
 */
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

ReportTotals report_totals(AreaFile& areas, const AreaResults& results, const ListedAreas& listed) {
  ReportTotals totals;
  for_each_listed_area(areas, listed, [&](int n, const AreaRecord&) {
    // The record number is the index, with no offset, so the results must reach as far as the
    // highest listed area.
    const AreaTotals& area = results[static_cast<std::size_t>(n)];
    // Single precision makes the order of the additions matter: from 16777216 on, adding 1 can
    // leave the sum unchanged. Summing in double or in another order could change the printed
    // figures.
    totals.total_files += area.entry_count;
    totals.total_bytes += area.byte_count;
    totals.included_areas += 1;
  });
  return totals;
}

ReportTotals write_summary_report(std::string_view report_path, AreaFile& areas,
                                  const AreaResults& results, const ListedAreas& listed,
                                  std::string_view date_text,
                                  const std::optional<std::string>& size_line, FileSystem& files,
                                  Console& console, Clock& clock) {
  TextWriter report(files.create_replacement(report_path));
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

  // Summed in a pass of its own; the area file is walked again for each of the two sections below.
  const ReportTotals totals = report_totals(areas, results, listed);
  for_each_listed_area(areas, listed, [&](int n, const AreaRecord& record) {
    const AreaTotals& area = results[static_cast<std::size_t>(n)];
    report.write_line(area_line(area.entry_count, n, record.area_name()));
  });

  report.write_line(" ");
  report.write_line(" ");
  report.write_line(indented(28, "Kilobytes in Each Area"));
  report.write_line(indented(28, "----------------------"));
  report.write_line(" ");

  for_each_listed_area(areas, listed, [&](int n, const AreaRecord& record) {
    // Divided in single precision, as shown_kilobytes() does for the web outputs, so that both
    // start from the same quotient.
    const float kilobytes = results[static_cast<std::size_t>(n)].byte_count / 1000.0f;
    report.write_line(fill_template(kilobytes_line_template,
                                    {kilobytes, "KB in Area ", n, ")", record.area_name()}));
  });

  report.write_line(" ");
  report.write_line(indented(35, "Totals"));
  report.write_line(indented(35, "======"));
  report.write_line(totals_line(totals.total_files, totals.included_areas, totals.total_bytes));
  report.write_line(" ");
  // Without a size line the report ends at the blank line above.
  if (size_line) report.write_line(*size_line);
  report.close();
  return totals;
}

}  // namespace tovask
