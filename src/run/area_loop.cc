#include "run/area_loop.h"

#include <memory>
#include <span>
#include <string>

#include "filelists/area_directory.h"
#include "filelists/list_area.h"
#include "reports/templates.h"
#include "system/run_error.h"

namespace tovask {

namespace {

// The console's line for an area --skip-missing-areas leaves out, within one screen line.
constexpr std::size_t kSkipLineColumns = Console::kColumns - 1;

}  // namespace

ListedBoard list_areas(AreaFile& areas, float max_security, Listing& listing,
                       AreaSink* side_outputs, bool list_directories, bool place_directories,
                       bool skip_missing_areas, Platform& platform) {
  AreaSink* const outputs[] = {side_outputs};
  const std::span<AreaSink* const> sinks(outputs, side_outputs ? 1 : 0);
  ListedBoard board{AreaResults(static_cast<std::size_t>(areas.record_count()) + 1, AreaTotals{}),
                    ListedAreas(max_security), ReportTotals{}};
  ListedAreas& listed = board.listed;
  // With --skip-missing-areas an area's FILES.BBS is opened before the area writes anything:
  // before its own page header, and before the area ahead of it looks ahead to it (the
  // listing's finish_area). One that cannot be opened leaves the area out of everything, as
  // if its security level were above the limit. The file opened waits here for its area.
  std::unique_ptr<InputFile> opened;
  int opened_area = 0;
  DirectoryPlaces places(platform.files);  // the folders above the areas, looked at once
  const auto can_be_listed = [&](int n, const AreaRecord& record) {
    if (opened_area == n) return true;
    try {
      opened = platform.files.open_read(area_files_bbs_path(record));
      opened_area = n;
      return true;
    } catch (const RunError& error) {
      if (!skips_area(error)) throw;
      listed.skip(n);
      for (AreaSink* sink : sinks) {
        sink->skip_area(
            ListedArea{n, record.area_name(), record.security_level(), record.area_path()});
      }
      std::string line = "Skipped Area " + number_text(n) + ") " + record.area_name() + ": " +
                         error.report_line().substr(4);  // without the "*** "
      if (line.size() > kSkipLineColumns) line.resize(kSkipLineColumns);
      write_line(platform.console, line);
      return false;
    }
  };
  for_each_listed_area(areas, listed, [&](int n, const AreaRecord& record) {
    if (skip_missing_areas && !can_be_listed(n, record)) return;
    if (!listing.continued_page()) {
      listing.write_page_header(n, record.area_name(), record.area_name_length());
    }
    write_line(platform.console, "Working on Area " + number_text(n) + ") " + record.area_name());
    ListedArea area{n, record.area_name(), record.security_level(), record.area_path()};
    if (list_directories && !sinks.empty()) {
      try {
        area.directory =
            AreaDirectory::read(platform.files, area.dos_path, place_directories, &places);
      } catch (const RunError&) {
        // Told by --check; the area's lines are the run's to read or to stop on.
      }
    }
    for (AreaSink* sink : sinks) sink->begin_area(area);
    const AreaTotals totals =
        skip_missing_areas
            ? list_area(std::move(opened), listing, side_outputs)
            : list_area(area_files_bbs_path(record), listing, platform.files, side_outputs);
    opened_area = 0;
    board.results[static_cast<std::size_t>(n)] = totals;
    for (AreaSink* sink : sinks) sink->end_area(totals);
    if (skip_missing_areas && n < areas.record_count()) {
      const AreaRecord& next = areas.read_area_record(n + 1);
      if (passes_security(next, listed.max_security())) can_be_listed(n + 1, next);
    }
    listing.finish_area(n, areas, listed);
  });
  board.totals = report_totals(areas, board.results, listed);
  return board;
}

}  // namespace tovask
