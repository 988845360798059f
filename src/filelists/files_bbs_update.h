#pragma once

#include <cstdint>
#include <string>

#include "system/clock.h"
#include "system/console.h"
#include "system/files.h"

namespace tovask {

struct FilesBbsUpdate {
  std::string dest_path;    // as held in the run settings (may be empty)
  std::string output_name;  // upper case
  bool archive_requested = false;
  bool archive_only = false;
  bool no_sort = false;
  std::string archive_name;  // set when archiving ran
  std::uint64_t archive_size = 0;
  std::string date_text;           // "Mar-18-1988"
  std::uint64_t listing_size = 0;  // the listing's current size
};

// Brings the destination's FILES.BBS up to date: makes sure it holds a listing entry (and an
// archive entry when the archive was kept), sorts it unless asked not to, and writes it back
// with every line naming the listing or archive laid out afresh. In the deleting mode the last
// line naming the listing itself is left out and the archive takes the listing entry's place.
// The new file replaces the old one only once it is complete. A missing FILES.BBS is
// RunError 53 and changes nothing.
void update_files_bbs(const FilesBbsUpdate& update, FileSystem& files, Console& console,
                      Clock& clock);

}  // namespace tovask
