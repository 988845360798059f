#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "areas/area_file.h"
#include "filelists/area_directory.h"
#include "filelists/modern_line.h"
#include "system/clock.h"

namespace tovask {

// One area as the run lists it.
struct ListedArea {
  int number = 0;    // the record number
  std::string name;  // code page 437, as stored
  std::int16_t security = 0;
  std::string dos_path;  // the area path as stored
  // The names in the area's directory, where the run reads them (--unlisted, --download-url).
  std::shared_ptr<const AreaDirectory> directory = nullptr;
};

// What the run knows once every area is listed: the area summary's totals and the run's texts.
struct BoardSummary {
  std::string title;      // the /t text, or the default title (not centred)
  std::string date_text;  // "Mar-18-1988"
  DateTime generated;     // when the run made its texts (SOURCE_DATE_EPOCH holds)
  float total_files = 0;
  float included_areas = 0;
  float total_bytes = 0;
  // With a state of earlier runs: the first day an entry may have been first seen on to be
  // new ("New since ..."); none when no state is kept.
  std::optional<CalendarDate> new_since;
};

// A side output that sees every line the listing copies, area by area, in the run's order.
// It streams to its own file (no picture of the whole board in memory); finish() writes the
// rest once the totals are known, and commit() closes the file (the run holds it back until
// the run completes, see Run::held_files).
class AreaSink {
 public:
  virtual ~AreaSink() = default;
  virtual void begin_area(const ListedArea& area) = 0;
  // One line of the area's FILES.BBS, as the listing copies it.
  virtual void line(std::string_view line) = 0;
  // The area's classic counts, as the area summary shows them.
  virtual void end_area(const AreaTotals& totals) = 0;
  // An area --skip-missing-areas leaves out, in its place among the others: no line of it is
  // read this run (an output that keeps what it made of the area last time keeps it now).
  virtual void skip_area(const ListedArea& area) { (void)area; }
  virtual void finish(const BoardSummary& summary) = 0;
  virtual void commit() = 0;
};

}  // namespace tovask
