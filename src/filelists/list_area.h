#pragma once

#include <string_view>

#include <span>

#include "areas/area_file.h"
#include "filelists/area_sink.h"
#include "reports/listing.h"
#include "system/files.h"

namespace tovask {

// The value of a size column (columns 15 to 21): the first comma removed, then read as a
// decimal number up to the first character that fits none.
double size_column_value(std::string_view line);

// Streams the area's FILES.BBS (`files_bbs_path`) into the listing line by line, each line
// also to every side output, and returns its counts.
AreaTotals list_area(std::string_view files_bbs_path, Listing& listing, FileSystem& files,
                     std::span<AreaSink* const> side_outputs = {});

}  // namespace tovask
