#include "filelists/archive.h"

#include <algorithm>

#include "system/cp437.h"
#include "system/run_error.h"

namespace tovask {

std::string make_archive_name(std::string_view output_name, bool archive_as_exe) {
  const std::size_t dot = output_name.find('.');
  const std::string_view stem =
      dot == std::string_view::npos ? std::string_view() : output_name.substr(0, dot + 1);
  return std::string(stem) + (archive_as_exe ? "EXE" : "ARC");
}

ArchiveResult archive_listing(const ArchiveRequest& request, Platform& platform) {
  Console& console = platform.console;
  console.end_line();
  console.write(std::string(1, kSquare));
  write_line(console, " Archiving " + to_upper_cp437(request.output_name));
  const int r = console.row();

  ArchiveResult result;
  result.archive_name = request.archive_name;
  const FileStamp before = platform.files.stamp(request.archive_path);

  console.flush();
  const int status = platform.shell.run(request.archive_batch);

  // The batch file's own output stands here; the run goes on over it.
  // (Row r - 4 lies below the banner in every run; the top row is the limit all the same.)
  const int wipe_row = std::max(1, r - 4);
  const std::string blank_row(79, ' ');
  console.move_to(wipe_row, 1);
  for (int i = 0; i < 6; ++i) write_line(console, blank_row);
  console.move_to(wipe_row, 1);

  // A failed batch may have left last week's archive beside today's listing: taking it would
  // advertise it as today's.
  if (status != 0) {
    throw RunError(kFileNotFound,
                   "The batch file " + to_upper_cp437(request.archive_batch) +
                       " ended with status " + std::to_string(status) + "; no archive taken",
                   request.archive_path, before.host);
  }
  const FileStamp after = platform.files.stamp(request.archive_path);
  if (after.exists && before.exists && after.unchanged_from(before)) {
    throw RunError(kFileNotFound, "The batch file left the archive as it was; no archive taken",
                   request.archive_path, after.host);
  }
  result.archive_size = platform.files.file_size(request.archive_path);

  if (request.delete_listing) {
    console.end_line();
    console.write(std::string(1, kSquare));
    write_line(console, " Deleting " + request.listing_path);
    platform.files.remove_file(request.listing_path);
  }
  return result;
}

}  // namespace tovask
