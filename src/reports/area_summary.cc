/*
 * Writes the closing summary of a run, one line per listed area and then the totals, either to the
 * screen or into the listing. Both targets share one path through a small emit function, and the
 * totals add up while the area lines go out.
 */
#include "reports/area_summary.h"

#include <optional>

#include "reports/templates.h"
#include "system/console_stream.h"
#include "system/cp437.h"

namespace tovask {

namespace {

constexpr int kAreaLinesPerPage = 55;
constexpr std::string_view kScreenDevice = "SCRN:";

}  // namespace

std::string area_line(float file_count, int record_number, std::string_view area_name) {
  return fill_template(area_line_template,
                       {file_count, "Files in Area ", record_number, ")", area_name});
}

std::string totals_line(float total_files, float included_areas, float total_bytes) {
  // Single precision is part of the printed result: a wider type could round the last digit
  // differently.
  const float kilobytes = total_bytes / 1000.0f;
  return fill_template(totals_line_template,
                       {total_files, "Total Files in", included_areas, "File Areas for a Total of",
                        kilobytes, "KB Online."});
}

void write_area_summary(SummaryTarget target, AreaFile& areas, const AreaResults& results,
                        const ListedAreas& listed, bool format_for_printers, TextWriter* listing,
                        Console& console) {
  std::optional<ConsoleStream> screen;
  if (target == SummaryTarget::screen) screen.emplace(console, kScreenDevice);
  // `listing` is used only when there is no screen, so it must not be null for the listing target.
  const auto emit = [&](std::string_view line) {
    if (screen) {
      screen->write_line(line);
    } else {
      listing->write_line(line);
    }
  };
  const bool printer_pass = target == SummaryTarget::listing && format_for_printers;
  const std::string form_feed(1, kFormFeed);

  float total_files = 0;
  // A float holds whole numbers exactly only up to 16,777,216; beyond that each addition rounds,
  // so the sum can depend on the order of the areas.
  float total_bytes = 0;
  float included_areas = 0;
  int section_line_count = 0;

  emit(printer_pass ? form_feed : " ");
  emit(" ");
  emit(std::string(30, ' ') + "Summary Information");
  emit(std::string(30, ' ') + "===================");
  emit(" ");

  for_each_listed_area(areas, listed, [&](int n, const AreaRecord& record) {
    const AreaTotals& area = results[static_cast<std::size_t>(n)];
    emit(area_line(area.entry_count, n, record.area_name()));
    total_files += area.entry_count;
    total_bytes += area.byte_count;
    included_areas += 1;
    ++section_line_count;
    // The break follows the 55th line at once, so with exactly 55 areas the totals start a new
    // page.
    if (printer_pass && section_line_count >= kAreaLinesPerPage) {
      emit(form_feed);
      section_line_count = 0;
    }
  });

  emit(" ");
  emit(totals_line(total_files, included_areas, total_bytes));
  if (!printer_pass) emit(" ");
  if (screen) screen->close();
}

}  // namespace tovask
