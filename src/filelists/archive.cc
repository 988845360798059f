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

ArchiveResult archive_listing(const ArchiveRequest& request, Listing& listing,
                              Platform& platform) {
  Console& console = platform.console;
  console.end_line();
  console.write(std::string(1, kSquare));
  write_line(console, " Archiving " + to_upper_cp437(request.output_name));
  const int r = console.row();

  ArchiveResult result;
  result.archive_name = make_archive_name(request.output_name, request.archive_as_exe);
  const std::string archive_path = request.dest_path + result.archive_name;
  const std::string listing_path = request.dest_path + request.output_name;
  // A listing already named like its archive would be packed over itself, and the deleting
  // mode would then delete the archive it had just measured.
  if (equal_ignoring_case(result.archive_name, request.output_name)) {
    throw RunError(kFileAlreadyExists,
                   "The listing already has the archive's name; choose another /n name",
                   archive_path, platform.files.host_path(archive_path));
  }

  listing.writer().flush();
  console.flush();
  platform.shell.run(request.archive_batch);

  // The batch file's own output stands here; the run goes on over it.
  // (Row r - 4 lies below the banner in every run; the top row is the limit all the same.)
  const int wipe_row = std::max(1, r - 4);
  const std::string blank_row(79, ' ');
  console.move_to(wipe_row, 1);
  for (int i = 0; i < 6; ++i) write_line(console, blank_row);
  console.move_to(wipe_row, 1);

  result.archive_size = platform.files.file_size(archive_path);

  if (request.archive_only) {
    listing.writer().close();
    console.end_line();
    console.write(std::string(1, kSquare));
    write_line(console, " Deleting " + listing_path);
    platform.files.remove_file(listing_path);
  }
  return result;
}

}  // namespace tovask
