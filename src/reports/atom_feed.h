#pragma once

#include <memory>
#include <optional>
#include <string>

#include "reports/side_outputs.h"
#include "system/files.h"

namespace tovask {

// Where the feed's ids and links come from.
struct AtomFeedSettings {
  std::optional<std::string> site_url;   // --site-url, as given
  std::optional<std::string> page_name;  // the HTML page's file name, when --html is given
};

// The new entries (EntryNews::is_new) as an Atom 1.0 feed in UTF-8, newest first, at most
// 200. It streams nothing until finish(): it keeps only the entries it will show. commit()
// puts the file in place.
std::unique_ptr<ModernSink> atom_feed_output(std::unique_ptr<OutputFile> file,
                                             const AtomFeedSettings& settings);

}  // namespace tovask
