#pragma once

#include "areas/area_file.h"
#include "filelists/area_sink.h"
#include "reports/listing.h"
#include "reports/summary_report.h"
#include "system/platform.h"

namespace tovask {

// The board as the area loop listed it: what the closing steps report.
struct ListedBoard {
  AreaResults results;  // what list_area found, by record number
  // The areas listed: those within the security limit, but the skipped ones.
  ListedAreas listed;
  ReportTotals totals;  // theirs, added up once as SUMMARY.RPT adds them
};

// The area loop: every listed area's FILES.BBS into the listing under its headers, each line
// also to the side outputs (none: null), with its line on the console. With
// `skip_missing_areas` an area whose FILES.BBS cannot be opened is left out of everything,
// with its line on the console instead; any other error stops the run. With
// `list_directories` each area's directory is read once, after its FILES.BBS, and goes to the
// side outputs with the area (ListedArea::directory); with `place_directories` also where it
// lies below the run's directory (the site's download links).
ListedBoard list_areas(AreaFile& areas, float max_security, Listing& listing,
                       AreaSink* side_outputs, bool list_directories, bool place_directories,
                       bool skip_missing_areas, Platform& platform);

}  // namespace tovask
