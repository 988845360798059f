#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "publish/side_outputs.h"
#include "reports/listing.h"
#include "system/clock.h"
#include "system/files.h"

namespace tovask {

// The title of the new-files list: the /t text (without trailing blanks) with " - New Files",
// centred as the listing's title is.
std::string new_files_title(std::string_view title_text);

// The new entries (EntryNews::is_new) in the listing's manner: code page 437 with CR LF, the
// page and area headers of the layout (`layout.listing_title` already the new-files title),
// only the areas that have new entries, each entry with its description lines; then the new
// files and their bytes by area and in all. With none, the file says there are no new files
// since the day the window opens. commit() puts it in place.
std::unique_ptr<ModernSink> new_files_output(std::unique_ptr<OutputFile> file, ListingLayout layout,
                                             Clock& clock);

}  // namespace tovask
