#pragma once

#include <map>
#include <string>
#include <utility>

#include "publish/side_outputs.h"

namespace tovask::testing {

// Earlier runs' memory as a test wants it: each entry's news by "area number/name" as
// written; an entry not named has none.
class NewsByName : public EntryTracker {
 public:
  explicit NewsByName(std::map<std::string, EntryNews> news) : news_(std::move(news)) {}
  void begin_area(const ListedArea& area) override { area_ = area.number; }
  EntryNews entry(const ModernLine& entry) override {
    const auto found = news_.find(std::to_string(area_) + "/" + std::string(entry.name));
    return found == news_.end() ? EntryNews{} : found->second;
  }
  void end_area() override {}

 private:
  std::map<std::string, EntryNews> news_;
  int area_ = 0;
};

// New, first seen on that day of March 2026.
inline EntryNews new_on(int day) { return EntryNews{CalendarDate{2026, 3, day}, true}; }

}  // namespace tovask::testing
