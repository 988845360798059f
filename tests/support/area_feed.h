#pragma once

#include <memory>
#include <string>
#include <vector>

#include "filelists/area_sink.h"
#include "filelists/entry_line.h"
#include "filelists/list_area.h"
#include "support/memory_input.h"
#include "system/text_file.h"

namespace tovask::testing {

// An area and the bytes of its FILES.BBS.
struct FedArea {
  ListedArea area;
  std::string files_bbs;
};

// Feeds a side output as the run does: each area's FILES.BBS read by the board's line rule,
// the classic counts at the end of each area, the summary with its totals at the end. Returns
// the summary given, with the totals filled in. The sink is not committed.
inline BoardSummary feed_board(AreaSink& sink, const std::vector<FedArea>& areas,
                               BoardSummary summary) {
  for (const FedArea& fed : areas) {
    sink.begin_area(fed.area);
    TextReader reader(std::make_unique<MemoryInput>(fed.files_bbs, 97));
    AreaTotals totals;
    std::string line;
    while (reader.read_text_line(line)) {
      sink.line(line);
      if (is_entry_line(line)) {
        totals.entry_count += 1;
        totals.byte_count += static_cast<float>(size_column_value(line));
      }
    }
    sink.end_area(totals);
    summary.total_files += totals.entry_count;
    summary.total_bytes += totals.byte_count;
    summary.included_areas += 1;
  }
  sink.finish(summary);
  return summary;
}

}  // namespace tovask::testing
