#pragma once

#include <memory>

#include "filelists/area_sink.h"
#include "publish/side_outputs.h"
#include "system/files.h"

namespace tovask {

// What the page shows besides the board.
struct HtmlPageSettings {
  // A state of earlier runs is kept: every entry gets its anchor (EntryAnchors), a new one a
  // "new" badge, and the page opens with the new entries ("New since ..."). Without, the page
  // is as it always was.
  bool news = false;
};

// The board as one self-contained HTML5 page in UTF-8: the title, date and area summary
// totals, an index of the areas, and per area a table of its entries with its other lines in
// place. The page streams to `file`; commit() closes it.
std::unique_ptr<ModernSink> html_page_output(std::unique_ptr<OutputFile> file,
                                             const HtmlPageSettings& settings = {});
// The page alone as a side output (make_side_outputs() reads the lines once for several).
std::unique_ptr<AreaSink> make_html_page(std::unique_ptr<OutputFile> file, int run_year,
                                         const HtmlPageSettings& settings = {},
                                         EntryTracker* tracker = nullptr);

}  // namespace tovask
