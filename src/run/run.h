#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "areas/area_file.h"
#include "filelists/area_sink.h"
#include "reports/listing.h"
#include "reports/summary_report.h"
#include "run/run_plan.h"
#include "run/run_settings.h"
#include "run/tool_options.h"
#include "state/entry_index.h"
#include "system/platform.h"

namespace tovask {

// The state of one run, from the area file to the final close.
struct Run {
  RunSettings settings;
  std::optional<AreaFile> areas;
  RunPlan plan;
  AreaResults results;  // what list_area found, by record number
  // The areas listed: those within the security limit, but the skipped ones.
  ListedAreas listed = ListedAreas(5);
  std::optional<Listing> listing;
  // The side outputs' files and then the state's, in the order they take their place: each is
  // complete on the disk before the listing takes its place, and renamed only when the run
  // completes. Before the side outputs, which write them (on a thread of their own): those are
  // destroyed first.
  std::vector<std::unique_ptr<OutputFile>> held_files;
  // What earlier runs saw, when a state is kept. Before the side outputs, which use it (on a
  // thread of their own): they are destroyed first.
  std::unique_ptr<EntryState> state;
  std::unique_ptr<AreaSink> side_outputs;  // every side output asked for, or none
  std::optional<CalendarDate> new_since;   // with a state: the first day of the new-days window
  std::string date_text;
  std::string archive_name;
  std::uint64_t archive_size = 0;
  ReportTotals totals;
  long start_time = 0;
};

// The whole run for a command tail; returns the exit status (0, or the number of the error that
// stopped the run, whose one-line report is then the last line on the console).
int run_main(std::string_view command_tail, Platform& platform);
// The same with the tool's own options: the side outputs they ask for.
int run_main(const ToolOptions& options, Platform& platform);

// The steps after the area loop, in their order, ending with the closing report and the pause.
void finish_run(Run& run, Platform& platform);

}  // namespace tovask
