#pragma once

#include <memory>

#include "filelists/area_sink.h"
#include "publish/side_outputs.h"
#include "system/files.h"

namespace tovask {

// What the catalogue holds besides the board.
struct JsonCatalogueSettings {
  // A state of earlier runs is kept: each entry has "first_seen" (a date, or null for an entry
  // seen before tracking began) and "new", and the board "new_since". Without, the catalogue
  // is as it always was.
  bool news = false;
};

// The board as one JSON object in UTF-8 (docs/catalog.schema.json, format version 2): every
// listed area with its lines in file order, each an entry or a text; per area and for the
// board the area summary's classic counts (files, bytes, kb) and the entries' own (entries,
// entry_bytes: the entry lines and the sum of their sizes). The catalogue streams to `file`;
// commit() closes it.
std::unique_ptr<ModernSink> json_catalogue_output(std::unique_ptr<OutputFile> file,
                                                  const JsonCatalogueSettings& settings = {});
// The catalogue alone as a side output (make_side_outputs() reads the lines once for several).
std::unique_ptr<AreaSink> make_json_catalogue(std::unique_ptr<OutputFile> file, int run_year,
                                              const JsonCatalogueSettings& settings = {},
                                              EntryTracker* tracker = nullptr);

}  // namespace tovask
