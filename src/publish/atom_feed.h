#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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
  // Where an entry is published, for a feed whose entries are not on the page: called with
  // the entry's name (code page 437, as written) for each entry the feed keeps, as its
  // modern_line() arrives (so in board order, within the area begun last), it gives the path
  // of the entry relative to the site URL ("area/games/2.html#f-PKZ204G.EXE"), which the feed
  // links to in place of the page's anchor; nothing for an entry without a link. When set,
  // page_name may be empty.
  std::function<std::optional<std::string>(std::string_view name)> entry_link = nullptr;
  // The file itself, for an entry the feed keeps (called as entry_link is): its absolute
  // address, which the entry carries as a rel="enclosure" link with the size of its line as the
  // length; nothing for an entry without one.
  std::function<std::optional<std::string>(const ModernLine& entry)> entry_enclosure = nullptr;
};

// The most entries a feed shows.
constexpr std::size_t kMaxFeedEntries = 200;

// The new entries (EntryNews::is_new with a first-seen date) as an Atom 1.0 feed in UTF-8,
// newest first-seen first and in board order within a day, at most kMaxFeedEntries. It
// streams nothing until finish(): it keeps only the entries it will show. commit() puts the
// file in place.
//
// Ids are tag: URIs, the same from run to run. The authority is --site-url's host (its path leads
// the specific part), or without a site URL the board title as a DNS label under ".invalid", which
// nobody owns. The feed is tag:AUTHORITY,2026:new-files; an entry is
// tag:AUTHORITY,FIRST-SEEN:NAME/SIZE, the name upper-cased with bytes outside letters, digits and
// "-._~:@" percent-encoded (UTF-8), the size in decimal digits (without "/SIZE" for an entry
// without a size). Nothing of the area is in it: an entry moved to another area keeps its
// first-seen day (the state's rule) and so its id. The same id twice (a file in two areas), or the
// same name twice in an area, is one entry, shown where it comes first. An entry is updated at the
// start of its first-seen day (the run's offset from UTC); the feed at its newest entry's, or when
// it has none at the run's time. With a site URL an entry links to where
// AtomFeedSettings::entry_link says, or else, when a page is known, to its anchor in the page
// (EntryAnchors); without a link it carries its description as content rather than as a summary, as
// Atom requires.
std::unique_ptr<ModernSink> atom_feed_output(std::unique_ptr<OutputFile> file,
                                             const AtomFeedSettings& settings);

}  // namespace tovask
