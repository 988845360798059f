#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "system/clock.h"
#include "system/console.h"
#include "system/files.h"

namespace tovask {

struct FilesBbsUpdate {
  std::string files_bbs_path;  // the destination's FILES.BBS, as the run formed it
  std::string output_name;     // upper case
  bool archive_requested = false;
  bool archive_only = false;
  bool no_sort = false;
  std::string archive_name;  // set when archiving ran
  std::uint64_t archive_size = 0;
  std::string date_text;           // "Mar-18-1988"
  std::uint64_t listing_size = 0;  // the listing's current size
};

// What the run knows of its listing once the listing is in place and archived: the update's
// inputs beside the plan's (the date, the sizes).
struct ListingInPlace {
  std::string date_text;           // "Mar-18-1988"
  std::uint64_t listing_size = 0;  // the listing's current size
  std::uint64_t archive_size = 0;  // when archiving ran
};

// Brings the destination's FILES.BBS up to date: makes sure it holds a listing entry (and an
// archive entry when the archive was kept), sorts it unless asked not to, and writes it back
// with every line naming the listing or archive laid out afresh. In the deleting mode the last
// line naming the listing itself is left out and the archive takes the listing entry's place.
// The new file replaces the old one only once it is complete. A missing FILES.BBS is
// RunError 53 and changes nothing.
void update_files_bbs(const FilesBbsUpdate& update, FileSystem& files, Console& console,
                      Clock& clock);

// The destination FILES.BBS as the update lays it out: its lines with the bare names it
// appends, the line it leaves out in the deleting mode, and the order it writes them in.
struct FilesBbsLayout {
  std::vector<std::string> lines;
  std::size_t first_appended = 0;  // the appended names stand from here on
  std::optional<std::size_t> dropped;
  std::vector<std::size_t> order;  // original indices, in the order written
};
FilesBbsLayout lay_out_files_bbs(const FilesBbsUpdate& update, std::vector<std::string> lines);

}  // namespace tovask
