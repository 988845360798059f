#pragma once

#include <memory>

#include "filelists/area_sink.h"
#include "reports/side_outputs.h"
#include "system/files.h"

namespace tovask {

// The board as one self-contained HTML5 page in UTF-8: the title, date and area summary
// totals, an index of the areas, and per area a table of its entries with its other lines in
// place. The page streams to `file`; commit() closes it.
std::unique_ptr<ModernSink> html_page_output(std::unique_ptr<OutputFile> file);
// The page alone as a side output (make_side_outputs() reads the lines once for several).
std::unique_ptr<AreaSink> make_html_page(std::unique_ptr<OutputFile> file, int run_year);

}  // namespace tovask
