#include "publish/site_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovask::testing {
namespace {

// Each area's folder name in board order: from its path, a clash numbered on, and a name
// taken for an area whose pages stay making the next one that would have it move on.
TEST(SiteAreaNames, NameEachAreaFromItsPathOnce) {
  struct Case {
    std::string path;
    std::string name;
    bool taken = false;  // taken as it is (a skipped area's name from the last run)
  };
  const std::vector<Case> cases = {
      {"C:\\BBS\\GAMES\\", "bbs-games"},
      {"c:\\bbs\\games", "bbs-games-2"},    // one folder to a web server that ignores case
      {"D:\\BBS\\GAMES\\", "bbs-games-3"},  // the drive is left out
      {"bbs-games-4", "bbs-games-4", true},
      {"E:\\BBS\\GAMES\\", "bbs-games-5"},
      {"AREA1", "area1"},
      {"\\\\SERVER\\Caf\x82 & Co\\", "server-caf----co"},
      {"C:\\", "area"},
      {"", "area-2"},
  };
  SiteAreaNames names;
  for (const Case& c : cases) {
    if (c.taken) {
      EXPECT_TRUE(names.take(c.name));
      continue;
    }
    EXPECT_EQ(names.next(c.path), c.name) << c.path;
  }
  EXPECT_FALSE(names.take("area1"));
  EXPECT_EQ(site_area_key("c:\\bbs\\games\\"), "C:\\BBS\\GAMES\\");
}

TEST(SiteAreaNames, TellTheNamesTheSiteWritesAtItsTop) {
  for (const char* name : {"index.html", "INDEX.HTML", "new.html", "new-12.html", "catalog.json",
                           "feed.atom", "site.css", "site.js", "area", "find", ".tovask-site"}) {
    EXPECT_TRUE(is_site_top_name(name)) << name;
  }
  for (const char* name :
       {"robots.txt", "new-.html", "new-2a.html", "index.htm", "files.html", "state.tsv"}) {
    EXPECT_FALSE(is_site_top_name(name)) << name;
  }
}

}  // namespace
}  // namespace tovask::testing
