#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "publish/entry_anchors.h"

namespace tovask::testing {
namespace {

// Each entry's anchor in turn: the name encoded, a repeated name numbered, every area afresh.
TEST(EntryAnchors, NamesEachEntryOfAnAreaOnce) {
  struct Case {
    int area;  // 0: the same area as the case before; -1: an area of the site
    std::string name;
    std::string anchor;
  };
  const std::vector<Case> cases = {
      {3, "PKZ204G.EXE", "f3-PKZ204G.EXE"},
      {0, "A.ZIP", "f3-A.ZIP"},
      {0, "a.zip", "f3-a.zip"},
      {0, "A.ZIP", "f3-A.ZIP-2"},
      {0, "CAF\x82-1!.ZIP", "f3-CAF_82_2D1_21.ZIP"},
      {0, "A.ZIP", "f3-A.ZIP-3"},
      {12, "A.ZIP", "f12-A.ZIP"},
      {0, "A.ZIP", "f12-A.ZIP-2"},
      {3, "A.ZIP", "f3-A.ZIP"},
      // The site's pages hold one area each: no number, and each area counts afresh.
      {-1, "A.ZIP", "f-A.ZIP"},
      {0, "A.ZIP", "f-A.ZIP-2"},
      {0, "CAF\x82.ZIP", "f-CAF_82.ZIP"},
      {-1, "A.ZIP", "f-A.ZIP"},
      {7, "A.ZIP", "f7-A.ZIP"},
  };
  EntryAnchors anchors;
  for (const Case& c : cases) {
    if (c.area > 0) anchors.begin_area(c.area);
    if (c.area < 0) anchors.begin_site_area();
    EXPECT_EQ(anchors.next(c.name), c.anchor) << c.name;
  }
}

// An area of many names (the names' table grows), then a small one and a large one again:
// each counts only its own names, and the two-step form gives the same anchors.
TEST(EntryAnchors, CountsManyNamesAndForgetsThemAtTheNextArea) {
  EntryAnchors anchors;
  EntryAnchors two_step;
  const auto both = [&](const std::string& name) {
    char text[EntryAnchors::kMaxSize];
    const std::uint32_t repeat = two_step.note_next(name);
    const std::string stepped(text, two_step.put(text, name, repeat));
    const std::string anchor = anchors.next(name);
    EXPECT_EQ(stepped, anchor);
    return anchor;
  };
  for (int area = 1; area <= 3; ++area) {
    anchors.begin_area(area);
    two_step.begin_area(area);
    const int names = area == 2 ? 3 : 5000;
    for (int round = 1; round <= 2; ++round) {
      for (int n = 0; n < names; ++n) {
        const std::string name = "F" + std::to_string(n) + ".ZIP";
        const std::string expected = "f" + std::to_string(area) + "-" + name +
                                     (round == 1 ? std::string() : "-" + std::to_string(round));
        ASSERT_EQ(both(name), expected) << area << " " << n;
      }
    }
  }
}

}  // namespace
}  // namespace tovask::testing
