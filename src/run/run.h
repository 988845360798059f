#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "areas/area_file.h"
#include "filelists/area_sink.h"
#include "reports/listing.h"
#include "run/area_loop.h"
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
  long start_time = 0;
};

// The whole run for the tool's options (the command tail, the side outputs they ask for).
// Returns its exit status: 0, or 53 when fileinfo.sys is missing or empty (its line is on the
// console then). An error that stops the run is its RunError, with every file as it was; the
// entry point reports it as the console's last line (run_main in tovask_main.h).
int run_board(const ToolOptions& options, Platform& platform);

// The steps after the area loop, in their order, from what the loop found, ending with the
// closing report and the pause.
void finish_run(Run& run, const ListedBoard& board, Platform& platform);

}  // namespace tovask
