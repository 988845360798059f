#pragma once

#include <memory>
#include <vector>

#include "publish/side_outputs.h"
#include "system/files.h"

namespace tovask {

// --unlisted: the files in the areas' directories that no entry names, as entry lines a sysop
// may append to the area's FILES.BBS, grouped by area under a line ("; Area 3 (Games):
// C:\BBS\GAMES") the next run reads as text. Each line is laid out as the area's own entries
// are (where the size ends, with or without commas, the date's form), or, in an area without
// one, the name padded so that the size ends in column 21, the size with commas and the date
// as MM-DD-YY; the description is left blank. Only a name that can be an entry gets a line:
// printable ASCII but the characters DOS names cannot hold, no blank, at most 12 characters. Sizes
// and dates are the files' own (the day in UTC). The areas' directories come with
// ListedArea::directory; `run_files` are the stamps of the run's own files, which are left out, as
// is every FILES.BBS, every folder and every name that begins with ".". Written in finish(), on the
// caller's thread.
std::unique_ptr<ModernSink> unlisted_output(std::unique_ptr<OutputFile> file, FileSystem& files,
                                            std::vector<FileStamp> run_files);

// Whether a name on the disk can stand as an entry's name in a FILES.BBS line.
bool can_be_entry_name(std::string_view name);

}  // namespace tovask
