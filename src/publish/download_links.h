#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "filelists/area_directory.h"
#include "filelists/modern_line.h"
#include "system/calendar.h"
#include "system/files.h"

namespace tovask {

// Where an entry's file is, for the site's download links (--download-url).
struct EntryFile {
  bool on_disk = false;  // its name is in the area's directory (found case-insensitively)
  std::string href;      // its address; empty where the area lies outside the run's directory
  // The file's own size and day (UTC), looked up only for an entry whose line gives none.
  std::optional<std::uint64_t> disk_size;
  std::optional<CalendarDate> disk_date;
  // Where its name is in the directory's names() (AreaDirectory::kNoPlace: not on disk), for
  // entry_file_at.
  std::uint32_t place = AreaDirectory::kNoPlace;
};

// Where the links of an area's files begin: the download URL, then the folders from the run's
// directory to the area's, each as spelt on the disk and percent-encoded, each followed by a
// "/"; nothing for an area outside the run's directory.
std::optional<std::string> download_prefix(std::string_view download_url,
                                           const AreaDirectory& directory);

// The entry `entry` of the area whose directory is `directory` and links begin with `prefix`
// (download_prefix; none: no link): the prefix and the file's name as spelt on the disk,
// percent-encoded.
// With `files`, an entry without a size or a date in its line gets the file's
// (look_at_entry_files for the one file).
EntryFile entry_file(const std::optional<std::string>& prefix, const AreaDirectory& directory,
                     const ModernLine& entry, FileSystem* files = nullptr);

// Whether entry_file() with a FileSystem looks at the entry's file (found on the disk, in an
// area whose directory was placed, and its line lacks a size or a date).
bool entry_file_needs_look(const AreaDirectory& directory, const ModernLine& entry,
                           const EntryFile& file);
// Those looks for the entry_file()s of an area made without them: each file's size where its
// line has none (`no_size`), and its day where its line has no date (`no_date`). The directory
// is walked to once for them all; a file that cannot be looked at shows what its line gives.
struct EntryLook {
  std::uint32_t place = AreaDirectory::kNoPlace;  // EntryFile::place
  bool no_size = false;
  bool no_date = false;
  std::optional<std::uint64_t> size;  // what the look found
  std::optional<CalendarDate> date;
};
void look_at_entry_files(FileSystem& files, const AreaDirectory& directory,
                         std::vector<EntryLook>& looks);

// The same entry again, from the place entry_file found its file at (EntryFile::place), with
// no look-up in the directory: whether it is on the disk and its link. The disk's size and
// date are not looked at again (the caller keeps those entry_file found).
EntryFile entry_file_at(const std::optional<std::string>& prefix, const AreaDirectory& directory,
                        std::uint32_t place);

// The bytes of a path's part as a URL holds them: letters, digits and "-._~" as they are,
// every other byte as %XX (a name in UTF-8 stays UTF-8).
std::string percent_encoded(std::string_view part);
// The same, appended to `out`.
void append_percent_encoded(std::string& out, std::string_view part);

}  // namespace tovask
