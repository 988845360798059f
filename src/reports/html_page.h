#pragma once

#include <memory>

#include "filelists/area_sink.h"
#include "system/files.h"

namespace tovask {

// The board as one self-contained HTML5 page in UTF-8: the title, date and area summary
// totals, an index of the areas, and per area a table of its entries with its other lines in
// place. Two-digit years in the files are read against `run_year`. The page streams to `file`;
// commit() closes it.
std::unique_ptr<AreaSink> make_html_page(std::unique_ptr<OutputFile> file, int run_year);

}  // namespace tovask
