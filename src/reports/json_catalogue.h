#pragma once

#include <memory>

#include "filelists/area_sink.h"
#include "system/files.h"

namespace tovask {

// The board as one JSON object in UTF-8 (docs/catalog.schema.json): every listed area with its
// lines in file order, each an entry or a text, and the area summary's totals. Two-digit
// years in the files are read against `run_year`. The catalogue streams to `file`; commit()
// closes it.
std::unique_ptr<AreaSink> make_json_catalogue(std::unique_ptr<OutputFile> file, int run_year);

}  // namespace tovask
