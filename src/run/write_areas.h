#pragma once

#include <istream>
#include <ostream>
#include <string>

#include "system/files.h"

namespace tovask {

// --write-areas: fileinfo.sys from the TSV at the host path `tsv_path` ("-": `in`), the old one
// kept as fileinfo.bak. Writes its line on `out` and returns the exit status; a fault of the
// table is its line "PATH:LINE: ERROR 5: ..." and status 5, and writes nothing. An error that
// stops it is a RunError that names the table; nothing is written then either.
int write_areas(const std::string& tsv_path, FileSystem& files, std::ostream& out,
                std::istream& in);

}  // namespace tovask
