#pragma once

#include <string_view>

#include "reports/summary_report.h"
#include "system/clock.h"
#include "system/console.h"
#include "system/files.h"

namespace tovask {

// Refreshes the statistics block (a heading " File Area Statistics as of ..." and the totals
// line) in the callers' message file `filemsg_name`: every line that starts with " File"
// becomes the block and the line after it is dropped; a file without one gets an empty line
// and the block at its end. A missing file is left alone and an empty one is deleted. The file
// is rewritten through a replacement, so a failure leaves the old file as it was.
// The heading a run writes, before the date and time.
inline constexpr std::string_view kStatisticsHeading = " File Area Statistics as of ";

// Whether a run takes the line of a message file for the statistics heading: it starts with
// " File". The line and the one after it are replaced by the block.
bool is_statistics_heading(std::string_view line);

void update_statistics_message(std::string_view filemsg_name, const ReportTotals& totals,
                               std::string_view date_text, FileSystem& files, Console& console,
                               Clock& clock);

}  // namespace tovask
