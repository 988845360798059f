/*
 * Checks how parse_dos_path splits a DOS path into an optional drive and a list of names, and
 * which paths it refuses. Both tests run a table of cases, with the path in the trace so that a
 * failure shows its case.
 */
#include "system/dos_path.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "system/run_error.h"

namespace tovask {
namespace {

// The drive is expected as a capital even from "c:files.bbs", while the names keep the case they
// were given in.
struct ParseCase {
  std::string path;
  std::optional<char> drive;
  std::vector<std::string> names;
};

TEST(ParseDosPathTest, TakesPathsApart) {
  const std::vector<ParseCase> cases = {
      {"FILES.BBS", std::nullopt, {"FILES.BBS"}},
      {"C:\\AREAS\\UTIL\\files.bbs", 'C', {"AREAS", "UTIL", "files.bbs"}},
      {"c:files.bbs", 'C', {"files.bbs"}},
      {"z:/a/b", 'Z', {"a", "b"}},
      {"\\files.bbs", std::nullopt, {"files.bbs"}},
      {"AREAS/UTIL\\x.txt", std::nullopt, {"AREAS", "UTIL", "x.txt"}},
      {"\\\\AREAS//\\UTIL\\\\x", std::nullopt, {"AREAS", "UTIL", "x"}},
      {"..\\.\\x", std::nullopt, {"..", ".", "x"}},
      {"AREA 1\\NAME WITH BLANKS", std::nullopt, {"AREA 1", "NAME WITH BLANKS"}},
      // Code page 437 letters are ordinary name characters.
      {"\x8E\x99\\\x84rger.txt", std::nullopt, {"\x8E\x99", "\x84rger.txt"}},
      {"1\\x", std::nullopt, {"1", "x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    DosPath path = parse_dos_path(c.path);
    EXPECT_EQ(path.drive, c.drive);
    EXPECT_EQ(path.names, c.names);
  }
}

TEST(ParseDosPathTest, RejectsBadNamesWithError64) {
  // A doubled separator inside a path is accepted above, but one at the end is refused, as no file
  // name follows it. The NUL case gives its length, 3, or the string would end at "A".
  const std::vector<std::string> bad = {
      "",
      "C:",
      "\\",
      "C:\\",
      "AREAS\\",
      "AREAS/",
      "AREAS\\UTIL\\\\",
      "FILE*.BBS",
      "FILE?.BBS",
      "A\"B",
      "A<B",
      "A>B",
      "A|B",
      "AREAS\\A:B",
      "1:FILES.BBS",
      "C:D:FILES.BBS",
      "::",
      std::string("A\tB"),
      std::string("A\x1F"
                  "B"),
      std::string("A\0B", 3),
      std::string("AREAS\\X\r"),
  };
  for (const auto& path : bad) {
    SCOPED_TRACE(path);
    // Caught by hand, since the error's number and the unchanged path in it are checked too.
    try {
      parse_dos_path(path);
      ADD_FAILURE() << "accepted";
    } catch (const RunError& error) {
      EXPECT_EQ(error.number(), kBadFileName);
      EXPECT_EQ(error.dos_name(), path);
    }
  }
}

}  // namespace
}  // namespace tovask
