#pragma once

#include <memory>
#include <optional>
#include <string>

#include "publish/side_outputs.h"
#include "system/files.h"

namespace tovask {

// Where the feed's ids and links come from.
struct AtomFeedSettings {
  std::optional<std::string> site_url;  // --site-url, as given
  // The HTML page's and the feed's own names (a host path: its last component counts), both
  // published beside the site URL: the entries' links and the feed's rel="self" link.
  std::optional<std::string> page_name;  // when --html is given
  std::optional<std::string> feed_name;
};

// The most entries a feed shows.
constexpr std::size_t kMaxFeedEntries = 200;

// The new entries (EntryNews::is_new with a first-seen date) as an Atom 1.0 feed in UTF-8,
// newest first-seen first and in board order within a day, at most kMaxFeedEntries. It
// streams nothing until finish(): it keeps only the entries it will show. commit() puts the
// file in place.
//
// Ids are tag: URIs, the same from run to run. The authority is --site-url's host (its path
// leads the specific part), or without a site URL the board title as a DNS label under
// ".invalid", which nobody owns. The feed is tag:AUTHORITY,2026:new-files; an entry is
// tag:AUTHORITY,FIRST-SEEN:AREA-PATH/NAME with the area path and name upper-cased, "\" as
// "/" and other bytes outside letters, digits and "-._~:@" percent-encoded (UTF-8). An entry
// is updated at the start of its first-seen day (the run's offset from UTC); the feed at
// its newest entry's, or when it has none at the run's time. An entry links to its anchor in
// the page (EntryAnchors) when a site URL and a page are known; without a link it carries
// its description as content rather than as a summary, as Atom requires.
std::unique_ptr<ModernSink> atom_feed_output(std::unique_ptr<OutputFile> file,
                                             const AtomFeedSettings& settings);

}  // namespace tovask
