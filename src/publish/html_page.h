#pragma once

#include <memory>

#include "filelists/area_sink.h"
#include "publish/side_outputs.h"
#include "system/files.h"

namespace tovask {

// What the page shows besides the board.
struct HtmlPageSettings {
  // A state of earlier runs is kept: a new entry gets a "new" badge, and the page opens with
  // the new entries ("New since ..."). Without, the page shows no news.
  bool news = false;
};

// The board as one self-contained HTML5 page in UTF-8: the title, date and totals, an index of
// the areas, and per area a table of its entries with its other lines in place. Every entry is
// a row <tr class="entry" id="ANCHOR" data-bytes="N"> (the anchor from EntryAnchors, the bytes
// only when the entry has a size), and every count the page shows (an area's, the index's,
// the board's) is that of these rows and the sum of their sizes, not the classic counts of the
// area summary. The page streams to `file`; commit() closes it.
std::unique_ptr<ModernSink> html_page_output(std::unique_ptr<OutputFile> file,
                                             const HtmlPageSettings& settings = {});
// The page alone as a side output (make_side_outputs() reads the lines once for several).
std::unique_ptr<AreaSink> make_html_page(std::unique_ptr<OutputFile> file, int run_year,
                                         const HtmlPageSettings& settings = {},
                                         EntryTracker* tracker = nullptr);

}  // namespace tovask
