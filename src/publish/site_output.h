#pragma once

#include <memory>
#include <optional>
#include <string>

#include "publish/side_outputs.h"
#include "publish/site_folder.h"

namespace tovask {

// What the site shows besides the board.
struct SiteSettings {
  bool news = false;  // a state is kept: the new files, their pages and the feed
  std::string title;  // the board title (the /t text), on every page
  int run_year = 0;   // two-digit years are read against it (as the run's reading does)
  std::optional<std::string> site_url;  // --site-url: the feed's ids and links
  // --download-url: each entry's name links its file (ListedArea::directory tells where), or
  // says the file is not on the disk.
  std::optional<std::string> download_url = std::nullopt;
  // ... and an entry without a size or a date in its line shows its file's, looked up here.
  FileSystem* files = nullptr;
};

// The board as a static site in `folder` (see the folder's layout in docs/tovask.1):
// index.html, each area's pages of at most kSitePageEntries entries under area/NAME/ with a
// JSON file each, the new files' pages and feed when a state is kept, catalog.json, site.css,
// site.js and the find data. Every file goes through the folder; the caller commits the
// folder once the run completes (SiteFolder::commit), after this sink's commit().
//
// An area page holds nothing from outside its area, so an area whose lines, entries'
// first-seen days, name, path, number and folder are those of the last run (its fingerprint)
// is neither rendered nor written: its files are kept. An area left out by
// --skip-missing-areas keeps its pages from the last run, and its find entries (read back from
// its pages' JSON). Memory stays flat:
// an area's lines wait in a spill file beyond a few megabytes, and so do the new files.
std::unique_ptr<ModernSink> site_output(std::shared_ptr<SiteFolder> folder,
                                        const SiteSettings& settings);

}  // namespace tovask
