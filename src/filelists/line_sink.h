#pragma once

#include <string_view>

namespace tovask {

// Where list_area copies an area's FILES.BBS: each line as the classic reading gives it, in
// the file's order (the listing implements it).
class LineSink {
 public:
  virtual ~LineSink() = default;
  virtual void copy_line(std::string_view line) = 0;
};

}  // namespace tovask
