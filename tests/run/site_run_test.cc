// The web site (--site DIR) as whole runs make it on a board: every link of it leads to a file
// of it, its counts are its rows, the next night writes again only what changed, and the
// classic files stay as they are without it.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "publish/site_assets.h"
#include "publish/site_find_script.h"
#include "run/board_check.h"
#include "run/board_file.h"
#include "run/outputs.h"
#include "run/tool_options.h"
#include "run/tovask_main.h"
#include "support/board.h"
#include "support/snapshot.h"
#include "support/text.h"
#include "system/file_system_wrapper.h"
#include "system/run_error.h"

namespace tovask::testing {
namespace {

namespace fs = std::filesystem;

int run_on(Board& board, int day, std::vector<std::string> words) {
  board.clock.set_text(DateTime{1988, 3, day, 9, 5, 0});
  words.push_back("/d-1");
  return run_main(read_tool_options(words), board.platform);
}

std::string many_entries(int n) {
  std::vector<std::string> lines = {" The big area"};
  for (int i = 1; i <= n; ++i) {
    lines.push_back(
        entry("F" + std::to_string(i) + ".ZIP", "100", "File number " + std::to_string(i)));
  }
  return crlf(lines);
}

// Three areas, the second of 2,500 entries.
void write_board(Board& board) {
  board.write_areas({{0, "General", "AREA1"}, {0, "Big <Area>", "AREA2"}, {0, "Games", "AREA3"}});
  board.write("area1/FILES.BBS", crlf({" General files", entry("ALPHA.ZIP", "1,234", "Alpha"),
                                       "   | continued", entry("ALPHA.ZIP", "99", "Alpha again")}));
  board.write("area2/FILES.BBS", many_entries(2500));
  board.write("area3/FILES.BBS", crlf({entry("GAMMA.ZIP", "500", "Gamma")}));
}

const std::vector<std::string> kSite = {"--site", "www", "--state", "state.tsv"};

// The files of the site, by path from its root.
std::map<std::string, std::string> site_files(const Board& board) {
  std::map<std::string, std::string> files;
  const fs::path root = board.dir.path() / "www";
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (item.is_regular_file()) {
      files[fs::relative(item.path(), root).generic_string()] = read_file(item.path());
    }
  }
  return files;
}

std::set<std::string> ids_in(const std::string& page) {
  std::set<std::string> ids;
  const std::regex id(R"re(\sid="([^"]+)")re");
  for (auto it = std::sregex_iterator(page.begin(), page.end(), id); it != std::sregex_iterator();
       ++it) {
    ids.insert((*it)[1]);
  }
  return ids;
}

// Every href and src of every page, resolved from the page's folder: a file of the site, and
// where it names a fragment, an element of that page. The problems, one a line.
std::string broken_links(const std::map<std::string, std::string>& files) {
  std::string problems;
  const std::regex link(R"re(\s(?:href|src)="([^"]*)")re");
  for (const auto& [path, bytes] : files) {
    if (!path.ends_with(".html")) continue;
    const fs::path folder = fs::path(path).parent_path();
    for (auto it = std::sregex_iterator(bytes.begin(), bytes.end(), link);
         it != std::sregex_iterator(); ++it) {
      const std::string href = (*it)[1];
      const std::size_t hash = href.find('#');
      const std::string file = href.substr(0, hash);
      const std::string target =
          file.empty() ? path : (folder / file).lexically_normal().generic_string();
      const auto found = files.find(target);
      if (found == files.end()) {
        problems += path + ": " + href + " leads nowhere\n";
      } else if (hash != std::string::npos &&
                 !ids_in(found->second).contains(href.substr(hash + 1))) {
        problems += path + ": " + href + " names no element\n";
      }
    }
  }
  return problems;
}

std::size_t count(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

// The inode and modification time of each file of the site.
std::map<std::string, std::pair<ino_t, std::int64_t>> stamps(const Board& board) {
  std::map<std::string, std::pair<ino_t, std::int64_t>> result;
  for (const auto& [path, bytes] : site_files(board)) {
    struct stat st {};
    EXPECT_EQ(::stat((board.dir.path() / "www" / path).c_str(), &st), 0);
    result[path] = {st.st_ino,
                    static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
  }
  return result;
}

TEST(SiteRun, EveryLinkLeadsToAFileOfTheSiteAndEveryCountIsItsRows) {
  Board board;
  write_board(board);
  ASSERT_EQ(run_on(board, 18, kSite), 0) << board.screen.screen_text();
  // A day later two uploads: the new files' pages and the feed have something to show.
  board.write("area3/FILES.BBS",
              crlf({entry("GAMMA.ZIP", "500", "Gamma"), entry("NEW.ZIP", "300", "New one"),
                    "  | and its second line"}));
  ASSERT_EQ(run_on(board, 19, kSite), 0) << board.screen.screen_text();
  const std::map<std::string, std::string> files = site_files(board);
  for (const char* path :
       {"index.html", "new.html", "catalog.json", "feed.atom", "site.css", "site.js",
        "area/area1/index.html", "area/area1/index.json", "area/area2/index.html",
        "area/area2/2.html", "area/area2/2.json", "area/area3/index.html"}) {
    EXPECT_TRUE(files.contains(path)) << path;
  }
  EXPECT_FALSE(files.contains("area/area2/3.html"));
  EXPECT_EQ(broken_links(files), "");
  // No staging files left: what is there is the site and its manifest.
  EXPECT_FALSE(fs::exists(board.dir.path() / "www" / ".tovask-new"));

  // The index's counts are the rows of each area's pages and their bytes.
  const std::string index = files.at("index.html");
  const std::regex area_link(
      R"re(<a href="(area/[a-z0-9-]+)/index.html" data-entries="([0-9]+)" data-bytes="([0-9]+)")re");
  std::size_t areas = 0;
  for (auto it = std::sregex_iterator(index.begin(), index.end(), area_link);
       it != std::sregex_iterator(); ++it, ++areas) {
    const std::string folder = (*it)[1];
    std::size_t rows = 0;
    std::uint64_t bytes = 0;
    const std::regex row(R"re(<tr class="entry" id="[^"]+"(?: data-bytes="([0-9]+)")?)re");
    for (const auto& [path, page] : files) {
      if (!path.starts_with(folder + "/") || !path.ends_with(".html")) continue;
      for (auto r = std::sregex_iterator(page.begin(), page.end(), row);
           r != std::sregex_iterator(); ++r) {
        ++rows;
        if ((*r)[1].matched) bytes += std::stoull((*r)[1]);
      }
    }
    EXPECT_EQ(std::to_string(rows), (*it)[2]) << folder;
    EXPECT_EQ(std::to_string(bytes), (*it)[3]) << folder;
  }
  EXPECT_EQ(areas, 3u);
  EXPECT_NE(index.find("<span class=\"n-entries\">2504</span>"), std::string::npos);
  EXPECT_EQ(count(index, "<tr class=\"new-entry\""), 1u);
  EXPECT_NE(index.find("href=\"area/area3/index.html#f-NEW.ZIP\""), std::string::npos);
  EXPECT_EQ(count(files.at("feed.atom"), "<entry>"), 1u);
  // The one script: the pages' own, then the find box's.
  EXPECT_EQ(files.at("site.js"), std::string(kSiteScript) + std::string(kFindScript));
}

TEST(SiteRun, TheNextNightWritesOnlyTheChangedAreaAndTheIndexAgain) {
  Board board;
  write_board(board);
  ASSERT_EQ(run_on(board, 18, kSite), 0) << board.screen.screen_text();
  board.write("www/robots.txt", "User-agent: *\n");
  const auto before = stamps(board);
  const std::map<std::string, std::string> first = site_files(board);
  ASSERT_TRUE(first.contains("area/area3/index.html"));

  // Area 1 changes, area 3 leaves the board.
  board.write_areas({{0, "General", "AREA1"}, {0, "Big <Area>", "AREA2"}});
  board.write("area1/FILES.BBS",
              crlf({" General files", entry("ALPHA.ZIP", "1,234", "Alpha, better"),
                    "   | continued", entry("ALPHA.ZIP", "99", "Alpha again")}));
  ASSERT_EQ(run_on(board, 18, kSite), 0) << board.screen.screen_text();
  const auto after = stamps(board);
  const std::map<std::string, std::string> second = site_files(board);
  for (const auto& [path, stamp] : before) {
    SCOPED_TRACE(path);
    if (path.starts_with("area/area3/")) {
      EXPECT_FALSE(after.contains(path));
    } else if (path.starts_with("area/area2/") || path == "robots.txt") {
      EXPECT_EQ(after.at(path), stamp);  // neither rewritten nor touched
    }
  }
  EXPECT_NE(second.at("area/area1/index.html"), first.at("area/area1/index.html"));
  EXPECT_NE(after.at("area/area1/index.html"), before.at("area/area1/index.html"));
  EXPECT_NE(second.at("index.html"), first.at("index.html"));
  EXPECT_EQ(second.at("robots.txt"), "User-agent: *\n");
  EXPECT_EQ(broken_links(second), "");
}

TEST(SiteRun, TheClassicFilesAreByteIdenticalWithOrWithoutTheSite) {
  Board plain;
  Board published;
  for (Board* board : {&plain, &published}) {
    write_board(*board);
    board->write("FILES.BBS", "");  // the destination FILES.BBS that /f brings up to date
  }
  ASSERT_EQ(run_on(plain, 18, {"/f"}), 0);
  ASSERT_EQ(run_on(published, 18, {"--site", "www", "/f"}), 0);
  Snapshot with = snapshot(published.dir.path());
  std::erase_if(with, [](const auto& item) { return item.first.starts_with("www"); });
  EXPECT_EQ(with, snapshot(plain.dir.path()));
}

TEST(SiteRun, ASiteWhoseParentIsMissingStopsTheRunBeforeAnythingIsWritten) {
  Board board;
  write_board(board);
  const Snapshot before = snapshot(board.dir.path());
  EXPECT_EQ(run_on(board, 18, {"--site", "gone/www"}), 76);
  EXPECT_EQ(snapshot(board.dir.path()), before);
  board.clock.set_text(DateTime{1988, 3, 18, 9, 5, 0});
  const BoardCheck check = check_board("/d-1", board.files, board.shell,
                                       side_output_paths(read_tool_options({"--site", "www"})));
  bool told = false;
  for (const CheckFinding& finding : check.findings) {
    if (finding.line.starts_with("Output: NOTE: The web site (a folder the run makes): ")) {
      told = finding.line.ends_with(board.dir.str() + "/www");
    }
  }
  EXPECT_TRUE(told);
  EXPECT_EQ(check.exit_status, 0);
  // The check meets what the run meets.
  EXPECT_EQ(check_board("/d-1", board.files, board.shell,
                        side_output_paths(read_tool_options({"--site", "gone/www"})))
                .exit_status,
            76);
}

// The site writes index.html, catalog.json ... at the top of its folder: no other file of the
// run may be one of them, whether the run or the check meets it.
TEST(SiteRun, AFileOfTheRunUnderOneOfTheSitesNamesIsRefused) {
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"--site", "www", "--html", "www/INDEX.HTML"},
        std::vector<std::string>{"--site", "www", "--state", "www/catalog.json"}}) {
    SCOPED_TRACE(words[3]);
    Board board;
    write_board(board);
    board.write("www/robots.txt", "");
    const Snapshot before = snapshot(board.dir.path());
    EXPECT_EQ(run_on(board, 18, words), 58);
    EXPECT_NE(board.screen.screen_text().find("*** ERROR 58: The web site would overwrite"),
              std::string::npos)
        << board.screen.screen_text();
    EXPECT_EQ(snapshot(board.dir.path()), before);
    std::vector<std::string> check = words;
    check.insert(check.begin(), "--check");
    check.push_back("/d-1");
    EXPECT_EQ(check_board(read_tool_options(check), board.files, board.shell).exit_status, 58);
  }
}

TEST(SiteRun, TheOptionAndTheBoardFileNameTheSameFolder) {
  EXPECT_EQ(output_path(read_tool_options({"--site", "www"}).outputs, FileRole::web_site), "www");
  const BoardFile file = read_board_file("[publish]\nsite = \"/srv/www\"\n", "b.toml", "/srv");
  EXPECT_EQ(output_path(file.options.outputs, FileRole::web_site), "/srv/www");
}

// A disk that fills while the site is written: the run stops, and the site is the last one,
// file for file (the classic files too: the run either completes or changes nothing).
class FillingFiles : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  int files_left = 0;
  std::unique_ptr<OutputFile> create_host_file(std::string_view host_path) override {
    if (files_left-- <= 0) {
      throw RunError(kDiskFull, error_text(kDiskFull), std::string(host_path));
    }
    return FileSystemWrapper::create_host_file(host_path);
  }
};

TEST(SiteRun, ADiskThatFillsUnderTheSiteLeavesTheLastSiteAndTheClassicFiles) {
  for (const int files_left : {0, 2, 5}) {
    SCOPED_TRACE(files_left);
    Board board;
    write_board(board);
    ASSERT_EQ(run_on(board, 18, kSite), 0) << board.screen.screen_text();
    board.write("area1/FILES.BBS", crlf({entry("OTHER.ZIP", "1", "All new")}));
    board.write("area3/FILES.BBS", crlf({entry("THIRD.ZIP", "2", "New too")}));
    const Snapshot before = snapshot(board.dir.path());
    FillingFiles filling(board.files);
    filling.files_left = files_left;
    Platform platform{board.screen, board.clock, filling, board.shell};
    board.clock.set_text(DateTime{1988, 3, 19, 9, 5, 0});
    std::vector<std::string> words = kSite;
    words.push_back("/d-1");
    EXPECT_EQ(run_main(read_tool_options(words), platform), kDiskFull);
    EXPECT_TRUE(snapshot(board.dir.path()) == before);
  }
}

// What the host says of the site's folder, as a test wants it (tests run as root, for whom
// every folder can be written).
class StampedFolder : public FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  bool folder_writable = true;
  bool parent_writable = true;
  FileStamp host_stamp(std::string_view host_path) override {
    FileStamp stamp = FileSystemWrapper::host_stamp(host_path);
    if (stamp.host.ends_with("/www")) {
      stamp.writable = folder_writable;
      stamp.directory_writable = parent_writable;
    }
    return stamp;
  }
};

// A folder there is written in: it must be writable itself, whatever its parent is.
TEST(SiteRun, AFolderThatIsThereNeedsToBeWritableItselfNotItsParent) {
  struct Case {
    bool folder_writable;
    bool parent_writable;
    int exit_status;
  };
  for (const Case& c : {Case{false, true, 70}, Case{true, false, 0}}) {
    SCOPED_TRACE(c.exit_status);
    Board board;
    write_board(board);
    board.write("www/robots.txt", "");
    StampedFolder files(board.files);
    files.folder_writable = c.folder_writable;
    files.parent_writable = c.parent_writable;
    Platform platform{board.screen, board.clock, files, board.shell};
    EXPECT_EQ(run_main(read_tool_options({"--site", "www", "/d-1"}), platform), c.exit_status)
        << board.screen.screen_text();
    EXPECT_EQ(board.exists("www/index.html"), c.exit_status == 0);
    EXPECT_EQ(check_board("/d-1", files, board.shell,
                          side_output_paths(read_tool_options({"--site", "www"})))
                  .exit_status,
              c.exit_status);
  }
}

}  // namespace
}  // namespace tovask::testing
