#pragma once

#include <cstdint>
#include <string>

#include "system/platform.h"

namespace tovask {

struct ArchiveRequest {
  std::string archive_batch;  // as typed
  std::string output_name;    // the listing's name, for the console
  std::string listing_path;   // the listing, complete and in place
  std::string archive_name;
  std::string archive_path;
  bool delete_listing = false;  // the deleting mode: only the archive stays
};

struct ArchiveResult {
  std::string archive_name;
  std::uint64_t archive_size = 0;
};

// "FILELIST.LST" gives "FILELIST.ARC" (or ".EXE"): the name up to its first dot, then the
// extension; a name without a dot gives the extension alone.
std::string make_archive_name(std::string_view output_name, bool archive_as_exe);

// Hands the finished listing to the operator's batch file and measures the archive it leaves.
// A batch that ends with a status other than 0, or that leaves no archive or the one that was
// there before untouched, is RunError 53: the listing stays, and nothing is deleted. In the
// deleting mode the listing is deleted afterwards.
ArchiveResult archive_listing(const ArchiveRequest& request, Platform& platform);

}  // namespace tovask
