#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "areas/area_file.h"
#include "system/clock.h"
#include "system/console.h"
#include "system/files.h"

namespace tovask {

// The totals of SUMMARY.RPT, added up in single precision one area at a time; the statistics
// messages show them again.
struct ReportTotals {
  float total_files = 0;
  float included_areas = 0;
  float total_bytes = 0;
};

// The totals of every area `listed` lists, added up as the report adds them.
ReportTotals report_totals(AreaFile& areas, const AreaResults& results, const ListedAreas& listed);

// Writes the report (`report_path`) anew through a replacement: a dated heading, the entries
// and the kilobytes of every area `listed` lists, the totals and, when there is one,
// the size line. Returns the totals of its first section.
ReportTotals write_summary_report(std::string_view report_path, AreaFile& areas,
                                  const AreaResults& results, const ListedAreas& listed,
                                  std::string_view date_text,
                                  const std::optional<std::string>& size_line, FileSystem& files,
                                  Console& console, Clock& clock);

}  // namespace tovask
