#pragma once

#include <memory>
#include <vector>

#include "filelists/area_sink.h"
#include "filelists/modern_line.h"

namespace tovask {

// A side output that takes each line of an area's FILES.BBS as the modern reading sees it.
class ModernSink {
 public:
  virtual ~ModernSink() = default;
  virtual void begin_area(const ListedArea& area) = 0;
  // `plain`: the line is plain web text (is_plain_web_text), asked once for all outputs.
  virtual void modern_line(const ModernLine& line, bool plain) = 0;
  virtual void end_area(const AreaTotals& totals) = 0;
  virtual void finish(const BoardSummary& summary) = 0;
  virtual void commit() = 0;
};

// The side outputs of a run as one AreaSink: each line is read the modern way once and goes
// to every output in turn. Two-digit years are read against `run_year`.
std::unique_ptr<AreaSink> make_side_outputs(std::vector<std::unique_ptr<ModernSink>> outputs,
                                            int run_year);

}  // namespace tovask
