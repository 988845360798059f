#pragma once

#include <cstdint>
#include <string>

#include "reports/listing.h"
#include "system/platform.h"

namespace tovask {

struct ArchiveRequest {
  std::string archive_batch;  // as typed
  bool archive_as_exe = false;
  bool archive_only = false;  // the deleting mode: only the archive stays
  std::string dest_path;
  std::string output_name;
};

struct ArchiveResult {
  std::string archive_name;
  std::uint64_t archive_size = 0;
};

// "FILELIST.LST" gives "FILELIST.ARC" (or ".EXE"): the name up to its first dot, then the
// extension; a name without a dot gives the extension alone.
std::string make_archive_name(std::string_view output_name, bool archive_as_exe);

// Hands the finished listing to the operator's batch file and measures the archive it leaves.
// In the deleting mode the listing is closed and deleted afterwards.
ArchiveResult archive_listing(const ArchiveRequest& request, Listing& listing, Platform& platform);

}  // namespace tovask
