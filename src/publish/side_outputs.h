#pragma once

#include <memory>
#include <vector>

#include "filelists/area_sink.h"
#include "filelists/modern_line.h"

namespace tovask {

// What the runs so far have seen of an entry, from the state they keep.
struct EntryNews {
  std::optional<CalendarDate> first_seen;  // none: seen before tracking began, or no state kept
  bool is_new = false;                     // first seen within the new-days window
};

// The run's memory of the entries earlier runs saw: tells each entry's news as its line
// arrives, and learns the entry for the next run.
class EntryTracker {
 public:
  virtual ~EntryTracker() = default;
  virtual void begin_area(const ListedArea& area) = 0;
  // An entry line (ModernKind::entry) of the area begun last.
  virtual EntryNews entry(const ModernLine& entry) = 0;
  virtual void end_area() = 0;
};

// A side output that takes each line of an area's FILES.BBS as the modern reading sees it.
class ModernSink {
 public:
  virtual ~ModernSink() = default;
  virtual void begin_area(const ListedArea& area) = 0;
  // `plain`: the line is plain web text (is_plain_web_text), asked once for all outputs.
  // `news`: an entry's own, which its continuation lines share; nothing new for a text line.
  virtual void modern_line(const ModernLine& line, bool plain, const EntryNews& news) = 0;
  // Whether the output takes the lines as read (modern_line()); one that does not takes them
  // as listed (listed_line()), and reads what it needs of them itself. The same all run.
  virtual bool reads_lines() const { return true; }
  virtual void listed_line(std::string_view line) { (void)line; }
  virtual void end_area(const AreaTotals& totals) = 0;
  // An area left out this run (AreaSink::skip_area).
  virtual void skip_area(const ListedArea& area) { (void)area; }
  virtual void finish(const BoardSummary& summary) = 0;
  virtual void commit() = 0;
};

// The side outputs of a run as one AreaSink: each line is read the modern way once and goes
// to every output in turn. Two-digit years are read against `run_year`. With a `tracker`
// (which must outlive the result) each entry's news comes from it; without, nothing is new.
std::unique_ptr<AreaSink> make_side_outputs(std::vector<std::unique_ptr<ModernSink>> outputs,
                                            int run_year, EntryTracker* tracker = nullptr);

}  // namespace tovask
