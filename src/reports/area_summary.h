#pragma once

#include <string>
#include <string_view>

#include "areas/area_file.h"
#include "system/console.h"
#include "system/text_file.h"

namespace tovask {

enum class SummaryTarget { listing, screen };

// The area summary: opening lines, heading, one line for every area `listed` lists,
// and the totals line. The listing target appends it to `listing` (left open); the screen
// target opens the console as the device "SCRN:" and closes it at the end. Only the listing
// pass of a printer listing opens with a form feed, breaks every 55 area lines and leaves out
// the closing one-blank line.
void write_area_summary(SummaryTarget target, AreaFile& areas, const AreaResults& results,
                        const ListedAreas& listed, bool format_for_printers, TextWriter* listing,
                        Console& console);

// "  12 Files in Area  3) General Utilities" and the blanks that fill it to 72 characters.
std::string area_line(float file_count, int record_number, std::string_view area_name);
// " 345 Total Files in 12 File Areas for a Total of   8,765 KB Online. " (kilobytes: the
// bytes divided by 1000 in single precision).
std::string totals_line(float total_files, float included_areas, float total_bytes);

}  // namespace tovask
