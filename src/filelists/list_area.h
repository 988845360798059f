#pragma once

#include <memory>
#include <string_view>

#include "areas/area_file.h"
#include "filelists/area_sink.h"
#include "filelists/line_sink.h"
#include "system/files.h"
#include "system/run_error.h"

namespace tovask {

// The value of a size column (columns 15 to 21): the first comma removed, then read as a
// decimal number up to the first character that fits none.
double size_column_value(std::string_view line);

// Counts one FILES.BBS line into its area's totals as the classic reading does: a line that
// describes a file (is_entry_line) adds one entry and the value of its size column (the exact
// sum, rounded once to single precision); any other line adds nothing. Says whether the line
// was an entry.
bool count_entries(std::string_view line, AreaTotals& totals);

// Streams the area's FILES.BBS (`files_bbs_path`) into the listing line by line, each line
// also to the side output when there is one, and returns its counts.
AreaTotals list_area(std::string_view files_bbs_path, LineSink& listing, FileSystem& files,
                     AreaSink* side_output = nullptr);
// The same from the FILES.BBS already open.
AreaTotals list_area(std::unique_ptr<InputFile> files_bbs, LineSink& listing,
                     AreaSink* side_output = nullptr);

// An error opening an area's FILES.BBS that --skip-missing-areas skips the area on: its drive
// not mapped (68), its directory or the file missing (76, 53), or not to be read (70, 57). An
// ambiguous name (75) and every other error still stop the run.
bool skips_area(const RunError& error);

}  // namespace tovask
