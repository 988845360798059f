// --check beside each area's directory: the files no entry names, and, with --download-url,
// the entries whose file is not there.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "run/board_check.h"
#include "support/board.h"
#include "support/fakes.h"
#include "support/read_only_files.h"
#include "support/temp_dir.h"
#include "system/posix_files.h"

namespace tovask::testing {
namespace {

class AreaFilesCheckTest : public ::testing::Test {
 protected:
  AreaFilesCheckTest()
      : files(dir.str(),
              [this](std::string_view name) -> std::optional<std::string> {
                if (name == "TOVASK_DRIVE_C") return dir.str();
                if (name == "TOVASK_DRIVE_D") return outside.str();
                return std::nullopt;
              }),
        read_only(files) {}

  // The area lines of the check (no notes, no other area's).
  std::vector<std::string> area_lines(const SideOutputPaths& side, std::string_view tail = "") {
    std::vector<std::string> lines;
    for (const CheckFinding& f : check_board(tail, read_only, shell, side).findings) {
      if (f.area_number != 0) lines.push_back(f.line);
    }
    return lines;
  }

  TempDir dir;
  TempDir outside;
  PosixFileSystem files;
  ReadOnlyFiles read_only;
  FakeShell shell;
};

TEST_F(AreaFilesCheckTest, CountsUnlistedFilesAndEntriesNotOnDisk) {
  dir.write("fileinfo.sys",
            fileinfo_bytes(
                {{0, "General", "C:\\AREA1"}, {0, "Tidy", "C:\\AREA2"}, {0, "Far", "D:\\FAR"}}));
  outside.write("FAR/FILES.BBS", crlf({entry("FAR.ZIP", "1", "there")}));
  outside.write("FAR/FAR.ZIP", "1");
  dir.write("area1/FILES.BBS",
            crlf({entry("ALPHA.ZIP", "1,234", "on disk as alpha.zip"), "  a continuation",
                  entry("GONE.ZIP", "10", "deleted"), "BETA.TXT  The beta notes (no size)",
                  "Some text that names no file", entry("LOST.ARC", "20", "deleted too")}));
  dir.write("area1/alpha.zip", "x");
  dir.write("area1/beta.txt", "x");
  for (const char* name :
       {"N1.ZIP", "N2.ZIP", "N3.ZIP", "N4.ZIP", "N5.ZIP", "N6.ZIP", "n7 long name.zip"}) {
    dir.write(std::string("area1/") + name, "x");
  }
  dir.write("area1/.hidden", "x");
  dir.write("area1/sub/INNER.ZIP", "x");
  dir.write("area2/FILES.BBS", crlf({entry("ONE.ZIP", "1", "here")}));
  dir.write("area2/ONE.ZIP", "1");

  // The listing is the run's own: the last run's, written into area 2 (by /p), is no
  // unlisted file.
  dir.write("area2/FILELIST.LST", "old");
  const std::string tail = "/pC:\\AREA2\\";
  const std::string d = dir.str();
  const std::string unlisted =
      "Area 1 (General): WARNING: 7 files are unlisted: no entry of C:\\AREA1\\files.bbs names "
      "them (N1.ZIP, N2.ZIP, N3.ZIP, N4.ZIP, N5.ZIP and 2 more): C:\\AREA1 (" +
      d + "/area1)";
  // Without --download-url the files may live elsewhere: nothing is said of missing ones.
  SideOutputPaths unlisted_only;
  unlisted_only.outputs = {{FileRole::unlisted_list, "unlisted.txt"}};
  EXPECT_EQ(area_lines(unlisted_only, tail), std::vector<std::string>{unlisted});

  SideOutputPaths links;
  links.download_url = "http://127.0.0.1:8080/files/";
  EXPECT_EQ(area_lines(links, tail),
            (std::vector<std::string>{
                unlisted,
                "Area 1 (General): WARNING: 2 entries name files that are not on disk (GONE.ZIP, "
                "LOST.ARC): the site shows them without a link: C:\\AREA1 (" +
                    d + "/area1)",
                "Area 3 (Far): WARNING: The area lies outside the run's directory, which "
                "--download-url serves: the site links none of its files: D:\\FAR (" +
                    outside.str() + "/FAR)"}));

  // Neither option: the directories are not read.
  EXPECT_EQ(area_lines(SideOutputPaths{}, tail), std::vector<std::string>{});
}

}  // namespace
}  // namespace tovask::testing
