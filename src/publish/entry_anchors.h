#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tovask {

// The anchor (element id) of each entry on the page, which the feed links to: "f", the area
// number, "-", the name as written with every byte but a letter, a digit or "." as "_" and
// two hex digits, and for the second, third ... entry of a name in its area "-2", "-3" ...
// Unique in the page, and the same from run to run while the area lists the same names.
// Memory: the names of one area, by a 64-bit hash each (a table as large as the largest area
// needs, kept from area to area). The site's pages (begin_site_area) hold one area each, so
// their anchors leave the area number out: "f-", the name, and "-2", "-3" ... for repeats.
class EntryAnchors {
 public:
  // The most an anchor takes.
  static constexpr std::size_t kMaxSize = 1 + 11 + 1 + 3 * 256 + 1 + 11;

  void begin_area(int number);
  // An area of the site: its anchors carry no area number.
  void begin_site_area();
  // The anchor of the area's next entry (every entry in turn), written to `out`, which has
  // room for kMaxSize bytes; returns the end.
  char* put_next(char* out, std::string_view name);
  std::string next(std::string_view name);
  // The same in two steps, for a caller that needs only some of the anchors: note_next()
  // counts the area's next entry and tells which of its name's entries it is (1, 2 ...);
  // put() writes the anchor of that one.
  std::uint32_t note_next(std::string_view name);
  char* put(char* out, std::string_view name, std::uint32_t repeat) const;

 private:
  // The names seen in the area, by their hash: an open-addressed table whose slots count
  // only when they carry the area's generation, so that a new area empties it at once.
  struct Slot {
    std::uint64_t hash = 0;
    std::uint32_t count = 0;
    std::uint32_t generation = 0;
  };
  void grow();

  int area_ = 0;
  bool numbered_ = true;     // the area number in the anchor (not on the site's pages)
  std::vector<Slot> slots_;  // a power of two in size, at most half of them in use
  std::size_t used_ = 0;
  std::uint32_t generation_ = 0;
};

}  // namespace tovask
