/*
 * Runs a table of names through can_be_entry_name and checks the verdict on each, accepted names
 * first and then the ones it must refuse.
 */
#include "publish/unlisted_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovask {
namespace {

TEST(UnlistedList, OnlyANameThatCanBeAnEntryGetsALine) {
  struct Case {
    std::string name;
    bool entry;
  };
  // Length alone separates two neighbours: TWELVE45.ZIP has 12 characters and passes,
  // THIRTEEN.ZIPX has 13 and fails.
  const std::vector<Case> cases = {
      {"GAME.ZIP", true},
      {"a#b.zip", true},
      {"TWELVE45.ZIP", true},
      {"THIRTEEN.ZIPX", false},
      {"two words.zip", false},
      {"tab\tname", false},
      {"", false},
      {"semi;colon", false},
      {"back\\slash", false},
      {"[bracket].zip", false},
      {"caf\xc3\xa9.zip", false},  // UTF-8 on the disk
      {"\x82t\x82.zip", false},    // bytes past ASCII
  };
  for (const Case& c : cases) EXPECT_EQ(can_be_entry_name(c.name), c.entry) << c.name;
}

}  // namespace
}  // namespace tovask
