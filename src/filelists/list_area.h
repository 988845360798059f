#pragma once

#include <string_view>

#include "areas/area_file.h"
#include "reports/listing.h"
#include "system/files.h"

namespace tovask {

// The value of a size column (columns 15 to 21): the first comma removed, then read as a
// decimal number up to the first character that fits none.
double size_column_value(std::string_view line);

// Streams `area_path` + "\files.bbs" into the listing line by line and stores the area's
// counts in the per-area tables at `area_number`.
AreaTotals list_area(int area_number, const AreaRecord& record, AreaFile& areas, Listing& listing,
                     FileSystem& files);

}  // namespace tovask
