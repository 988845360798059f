// The site as its sink makes it, into a folder held in memory: the area pages and their
// paging, what a second run keeps and what it writes again, a skipped area, the new files.

#include "publish/site_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "publish/side_outputs.h"
#include "support/area_feed.h"
#include "support/board.h"
#include "support/memory_input.h"
#include "support/news_by_name.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "system/run_error.h"
#include "system/scratch_file.h"
#include "system/text_file.h"

namespace tovask::testing {
namespace {

// The side outputs and the site's settings get the same year, and it matches the year of the dates
// run_site puts in the summary.
constexpr int kRunYear = 2026;
constexpr const char* kPython = "/usr/bin/python3";

// What a site folder keeps between runs: its files and its areas' records.
struct SiteDisk {
  // Keyed by path from the site's root with forward slashes, such as "area/bbs-big/2.html".
  std::map<std::string, std::string> files;
  // In the order the run recorded them; the next run gets them back through previous_areas().
  std::vector<SiteAreaRecord> areas;
};

// A site folder in memory over a SiteDisk: what a run wrote, kept and read, and at commit()
// the disk as the run leaves it (the files neither written nor kept gone).
class MemorySiteFolder : public SiteFolder {
 public:
  // The disk is held by reference, so it must outlive the folder, while its area records are
  // copied: commit() overwrites disk.areas, and previous_areas() still has to answer with the last
  // run's.
  explicit MemorySiteFolder(SiteDisk& disk) : disk_(disk), previous_(disk.areas) {}

  // Refuses a path with a part that starts with a dot, be it the first (".x") or a later one
  // ("area/.x"). The writer leaves no trace in the folder until its finish().
  std::unique_ptr<SiteFileWriter> create(std::string_view relative, SiteStage stage) override {
    // Hidden names are the folder's own.
    if (relative.starts_with('.') || relative.find("/.") != std::string_view::npos) {
      throw RunError(kBadFileName, "not a path of the site", std::string(relative));
    }
    return std::make_unique<Writer>(*this, std::string(relative), stage);
  }
  // Goes through create(), so a file put in one piece meets the same name check and is noted with
  // its stage like one written bit by bit. The result tells whether the bytes differ from the
  // disk's.
  bool put(std::string_view relative, std::string_view bytes, SiteStage stage) override {
    auto writer = create(relative, stage);
    writer->write(bytes);
    return writer->finish();
  }
  // Just notes the path. The bytes are fetched at commit(), where a kept path the disk does not
  // have is passed over.
  void keep(std::string_view relative) override { kept.insert(std::string(relative)); }
  // Answers from the disk as the last run left it: a file finished in this run does not count
  // until commit().
  bool holds(std::string_view relative) const override {
    return disk_.files.contains(std::string(relative));
  }
  // Gives the last run's bytes, even for a path this run has already written again. A file that is
  // not there gives nullopt, which tells it from an empty one.
  std::optional<std::string> read(std::string_view relative) override {
    const auto found = disk_.files.find(std::string(relative));
    if (found == disk_.files.end()) return std::nullopt;
    return found->second;
  }
  const std::vector<SiteAreaRecord>& previous_areas() const override { return previous_; }
  // The order of the calls becomes the order of disk.areas, which the test of the skipped area
  // relies on when it looks at areas[1].
  void record_area(SiteAreaRecord area) override { recorded_.push_back(std::move(area)); }
  std::unique_ptr<ScratchFile> scratch() override { return memory_scratch_file(); }
  // Builds the new file set apart from the old one, since the kept files are copied out of the old
  // map, and swaps it in at the end. A path neither kept nor written is dropped by being left out.
  // The areas' records are replaced as a whole too, so an area not recorded in this run is
  // forgotten.
  Changes commit() override {
    std::map<std::string, std::string> after;
    for (const std::string& path : kept) {
      // Without the check, operator[] would add an empty file for a kept path the disk does not
      // have.
      if (disk_.files.contains(path)) after[path] = disk_.files[path];
    }
    // Comes after the kept files so that new bytes win for a path that was both kept and written.
    for (const auto& [path, bytes] : written) after[path] = bytes;
    disk_.files = std::move(after);
    disk_.areas = recorded_;
    return {};
  }

  std::map<std::string, std::string> written;  // every file finished, by path
  // The stage each finished file was made with, by path. It has no entry for a file that was
  // merely kept, so at() throws for one.
  std::map<std::string, SiteStage> stages;
  std::set<std::string> changed;  // those whose bytes differ from the disk's
  std::set<std::string> kept;

 private:
  // Collects a file's bytes and hands them to the folder at finish(). It refers to the folder, so
  // it must not be used after the folder is gone.
  class Writer : public SiteFileWriter {
   public:
    Writer(MemorySiteFolder& folder, std::string path, SiteStage stage)
        : folder_(folder), path_(std::move(path)), stage_(stage) {}
    void write(std::string_view bytes) override { bytes_.append(bytes); }
    // Compares with the disk, which stays as the last run left it until commit(), and not with an
    // earlier write of this run. A second finish() for one path replaces the bytes and the stage.
    bool finish() override {
      const auto old = folder_.disk_.files.find(path_);
      // A file the disk does not have counts as different even when the new one is empty.
      const bool differs = old == folder_.disk_.files.end() || old->second != bytes_;
      folder_.written[path_] = bytes_;
      folder_.stages[path_] = stage_;
      if (differs) folder_.changed.insert(path_);
      return differs;
    }

   private:
    MemorySiteFolder& folder_;
    std::string path_;
    SiteStage stage_;
    std::string bytes_;
  };

  SiteDisk& disk_;
  // A copy made at construction, unaffected by commit().
  std::vector<SiteAreaRecord> previous_;
  std::vector<SiteAreaRecord> recorded_;
};

// One run of the site over `areas` onto the disk (the areas numbered in `skipped` left out,
// as --skip-missing-areas leaves them); the folder as the run used it.
struct RunOptions {
  // Keyed by area number and entry name, as in "2/DOOM.ZIP" for DOOM.ZIP of area 2.
  std::map<std::string, EntryNews> news = {};
  // When false, the outputs get no tracker and the summary no new-since day, so whatever is in
  // news has no effect.
  bool with_news = false;
  std::string title = "Demo Board";
  // Area numbers, not positions in the list: {2} skips the area whose number is 2.
  std::vector<int> skipped = {};
  std::optional<std::string> site_url = std::nullopt;
};

// Feeds the areas to the sink in list order, then ends the run with finish(), the sink's commit()
// and the folder's. The folder returned still refers to `disk`, which by then holds the new state;
// what the run itself wrote is in the folder's `written` and `stages`.
std::shared_ptr<MemorySiteFolder> run_site(SiteDisk& disk, const std::vector<FedArea>& areas,
                                           const RunOptions& options = {}) {
  auto folder = std::make_shared<MemorySiteFolder>(disk);
  std::vector<std::unique_ptr<ModernSink>> outputs;
  outputs.push_back(site_output(
      folder, SiteSettings{options.with_news, options.title, kRunYear, options.site_url}));
  // Declared before the sink, which gets a pointer to it, so that it is destroyed after the sink.
  NewsByName tracker(options.news);
  const std::unique_ptr<AreaSink> sink =
      make_side_outputs(std::move(outputs), kRunYear, options.with_news ? &tracker : nullptr);
  for (const FedArea& fed : areas) {
    if (std::find(options.skipped.begin(), options.skipped.end(), fed.area.number) !=
        options.skipped.end()) {
      // A skipped area gets neither begin_area() nor lines, so what the site says of it has to
      // come from the last run's record and files.
      sink->skip_area(fed.area);
      continue;
    }
    sink->begin_area(fed.area);
    TextReader reader(std::make_unique<MemoryInput>(fed.files_bbs, 97));
    std::string line;
    while (reader.read_text_line(line)) sink->line(line);
    // The totals are left empty, so the entry and byte counts the tests expect must come from the
    // lines themselves.
    sink->end_area(AreaTotals{});
  }
  BoardSummary summary;
  summary.title = options.title;
  summary.date_text = "Mar-18-2026";
  summary.generated = DateTime{2026, 3, 18, 9, 5, 0};
  // Set only with news; the index then shows it as "New since Mar-11-2026".
  if (options.with_news) summary.new_since = CalendarDate{2026, 3, 11};
  sink->finish(summary);
  sink->commit();
  // The disk changes here and not before, so this must follow the sink's last write.
  folder->commit();
  return folder;
}

// Steps on by one character after a hit, so overlapping hits count too: "aa" is found twice in
// "aaa". The row markers the tests look for cannot overlap themselves.
std::size_t count(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

// `n` entries FILE1.ZIP ... of 100 bytes each, a text line first.
std::string many_entries(int n, std::string_view prefix = "FILE") {
  // This line is no entry, so the result has n + 1 lines, but n rows and n * 100 bytes.
  std::vector<std::string> lines = {"Uploads of the month"};
  for (int i = 1; i <= n; ++i) {
    lines.push_back(entry(std::string(prefix) + std::to_string(i) + ".ZIP", "100", "A file"));
  }
  return crlf(lines);
}

// The first area has one entry more than a page of 2000 holds. The second has a coloured title, a
// size with a comma, a character HTML must escape, a continued description, a name used twice and
// text after the last entry. Their sizes are 2001 * 100 = 200100 and 1234 + 99 = 1333 bytes.
std::vector<FedArea> two_areas() {
  return {
      {{1, "Big Area", 0, "C:\\BBS\\BIG\\"}, many_entries(2001)},
      {{2, "Games & Fun", 0, "C:\\BBS\\GAMES\\"},
       crlf({"\x1b[1;33mYellow title\x1b[0m", entry("DOOM.ZIP", "1,234", "A game <3"),
             "   | its second line", entry("DOOM.ZIP", "99", "Again"), "Trailing text"})},
  };
}

// The ids of a page's entry rows in page order. Rows of the new files have the class "new-entry"
// and do not match.
std::vector<std::string> ids_of(const std::string& page) {
  std::vector<std::string> ids;
  // The raw string needs its own delimiter because the pattern contains )" and would end there
  // otherwise. The regex is a named object since the iterators keep pointing at it.
  const std::regex id(R"re(<tr class="entry" id="([^"]+)")re");
  for (auto it = std::sregex_iterator(page.begin(), page.end(), id); it != std::sregex_iterator();
       ++it) {
    ids.push_back((*it)[1]);
  }
  return ids;
}

TEST(SiteOutput, AnAreaIsPagedByTwoThousandEntriesWithItsOwnRowsAndCounts) {
  SiteDisk disk;
  const auto run = run_site(disk, two_areas());
  // at() throws when the file is missing, which fails the test right here instead of comparing
  // with an empty page.
  const std::string page1 = disk.files.at("area/bbs-big/index.html");
  const std::string page2 = disk.files.at("area/bbs-big/2.html");
  EXPECT_FALSE(disk.files.contains("area/bbs-big/3.html"));
  EXPECT_EQ(count(page1, "<tr class=\"entry\""), 2000u);
  EXPECT_EQ(count(page2, "<tr class=\"entry\""), 1u);
  EXPECT_NE(page1.find("<span role=\"status\">2000</span> files"), std::string::npos);
  EXPECT_NE(page2.find("<span role=\"status\">1</span> files"), std::string::npos);
  // The text line before the first entry is on the first page.
  EXPECT_NE(page1.find("<pre class=\"text\">\nUploads of the month</pre>"), std::string::npos);
  // The page lies two folders below the site's root, in area/bbs-big/, hence "../..".
  EXPECT_NE(page1.find("<body data-page=\"area\" data-root=\"../..\">"), std::string::npos);
  EXPECT_NE(page1.find("<title>Big Area - Demo Board</title>"), std::string::npos);
  // The pages lead to each other, and only to pages of the area.
  EXPECT_NE(page1.find("<a aria-current=\"page\">1</a>\n<a href=\"2.html\">2</a>\n"
                       "<a rel=\"next\" href=\"2.html\">Next</a>"),
            std::string::npos);
  EXPECT_EQ(page1.find("rel=\"prev\""), std::string::npos);
  EXPECT_NE(page2.find("<a rel=\"prev\" href=\"index.html\">Previous</a>\n<a "
                       "href=\"index.html\">1</a>\n<a aria-current=\"page\">2</a>\n</nav>"),
            std::string::npos);
  // The second page goes on in the area's order, so it holds just the last of the 2001 entries.
  EXPECT_EQ(ids_of(page2), std::vector<std::string>{"f-FILE2001.ZIP"});

  const std::string games = disk.files.at("area/bbs-games/index.html");
  // A name met again gets a number, which keeps the row ids unique and lets a link lead to one
  // row.
  EXPECT_EQ(ids_of(games), (std::vector<std::string>{"f-DOOM.ZIP", "f-DOOM.ZIP-2"}));
  // The size is shown as the listing has it, "1,234", while data-bytes is the plain number. The
  // date appears both as listed and in ISO form, "<" is escaped, and the continuation line joins
  // the description after a <br>.
  EXPECT_NE(games.find("<tr class=\"entry\" id=\"f-DOOM.ZIP\" data-bytes=\"1234\"><td "
                       "class=\"name\">DOOM.ZIP<td class=\"size\">1,234<td class=\"date\"><time "
                       "datetime=\"1988-03-01\">03-01-88</time><td class=\"desc\">A game "
                       "&lt;3<br>its second line</tr>"),
            std::string::npos)
      << games;
  // The escape 1;33 is bright yellow: colour 3 plus 8 for bright gives f11, and with no background
  // set it is b0.
  EXPECT_NE(games.find("<span class=\"a f11 b0\">Yellow title</span>"), std::string::npos);
  EXPECT_EQ(games.find("aria-current"), std::string::npos);  // one page: no page list
  // Colours are given by class, as above, so the page needs no style attributes; the next check
  // rules out a bare script element too.
  EXPECT_EQ(games.find("style="), std::string::npos);
  EXPECT_EQ(games.find("<script>"), std::string::npos);

  // The index: one link an area with its rows and bytes, and the totals of the two.
  const std::string index = disk.files.at("index.html");
  // 2001 entries of 100 bytes, counted over both pages of the area; the link leads to the first.
  EXPECT_NE(index.find("<a href=\"area/bbs-big/index.html\" data-entries=\"2001\" "
                       "data-bytes=\"200100\">Big Area</a>"),
            std::string::npos);
  EXPECT_NE(index.find("<a href=\"area/bbs-games/index.html\" data-entries=\"2\" "
                       "data-bytes=\"1333\">Games &amp; Fun</a>"),
            std::string::npos);
  // The sums over the two areas: 2001 + 2 = 2003 files and 200100 + 1333 = 201433 bytes.
  EXPECT_NE(index.find("<span class=\"n-areas\">2</span> areas, <span class=\"n-entries\">2003"
                       "</span> files, <span class=\"n-bytes\">201433</span> bytes"),
            std::string::npos);
  EXPECT_EQ(count(index, "data-entries"), 2u);
  // Each file in its stage: pages first, the index last.
  EXPECT_EQ(run->stages.at("area/bbs-big/2.json"), SiteStage::pages);
  EXPECT_EQ(run->stages.at("catalog.json"), SiteStage::lists);
  EXPECT_EQ(run->stages.at("site.js"), SiteStage::lists);
  EXPECT_EQ(run->stages.at("index.html"), SiteStage::index);
  EXPECT_FALSE(disk.files.contains("new.html"));  // no state kept
  EXPECT_FALSE(disk.files.contains("feed.atom"));
}

// The next run writes again what changed and keeps the rest as it is.
TEST(SiteOutput, ASecondRunRendersOnlyTheAreasThatChanged) {
  struct Case {
    const char* what;
    // Alters the input between the two runs; the areas and options it gets are those the first run
    // used.
    std::function<void(std::vector<FedArea>&, RunOptions&)> change;
    std::set<std::string> rendered;  // the area folders written again
  };
  const std::vector<Case> cases = {
      {"nothing", [](std::vector<FedArea>&, RunOptions&) {}, {}},
      {"a line of one area",
       [](std::vector<FedArea>& areas, RunOptions&) { areas[1].files_bbs += "More text\r\n"; },
       {"area/bbs-games"}},
      {"an entry's first-seen day",
       [](std::vector<FedArea>&, RunOptions& options) {
         // The area's lines stay the same here, but its page's JSON tells each entry's first-seen
         // day, so the pages must be made again.
         options.news["2/DOOM.ZIP"] = EntryNews{CalendarDate{2026, 3, 2}, false};
       },
       {"area/bbs-games"}},
      {"an area's number",
       [](std::vector<FedArea>& areas, RunOptions&) { areas[1].area.number = 3; },
       {"area/bbs-games"}},
      {"the board title",
       [](std::vector<FedArea>&, RunOptions& options) { options.title = "Other Board"; },
       {"area/bbs-big", "area/bbs-games"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SiteDisk disk;
    std::vector<FedArea> areas = two_areas();
    RunOptions options;
    options.with_news = true;
    run_site(disk, areas, options);
    // A copy, because the second run replaces the disk's files.
    const SiteDisk first = disk;
    c.change(areas, options);
    const auto second = run_site(disk, areas, options);
    std::set<std::string> rendered;
    for (const auto& [path, bytes] : second->written) {
      // The search starts at 5, just past "area/", and so finds the slash after the folder's name:
      // "area/bbs-games/index.html" is cut at 14 to "area/bbs-games".
      if (path.starts_with("area/")) rendered.insert(path.substr(0, path.find('/', 5)));
    }
    EXPECT_EQ(rendered, c.rendered);
    // What was kept is still there, byte for byte.
    for (const auto& [path, bytes] : first.files) {
      if (path.starts_with("area/") && !rendered.contains(path.substr(0, path.find('/', 5)))) {
        EXPECT_EQ(disk.files.at(path), bytes) << path;
      }
    }
    // The index is written on each run, also when nothing changed; had it merely been kept, at()
    // would throw.
    EXPECT_EQ(second->stages.at("index.html"), SiteStage::index);
  }
}

// An area of more than a megabyte of lines (held partly in a scratch file while it is read)
// whose first line changed is made again, whether its lines are read for news or only listed.
TEST(SiteOutput, ALargeAreaChangedAtItsStartIsMadeAgain) {
  for (const bool news : {false, true}) {
    SCOPED_TRACE(news ? "with news" : "listed lines only");
    SiteDisk disk;
    std::vector<FedArea> areas = {
        {{1, "Huge Area", 0, "C:\\BBS\\HUGE\\"}, "First text\r\n" + many_entries(40000)}};
    // 3 << 19 is 1,572,864 bytes, one and a half times 2^20, which makes sure the listing really
    // is past a megabyte.
    ASSERT_GT(areas[0].files_bbs.size(), std::size_t{3} << 19);
    RunOptions options;
    options.with_news = news;
    run_site(disk, areas, options);
    // The unchanged run comes first: without it, a site that made the area again each time would
    // pass the check below.
    const auto again = run_site(disk, areas, options);
    EXPECT_FALSE(again->written.contains("area/bbs-huge/index.html"));
    // "Other" is as long as "First", so the listing's size and all that follows these five bytes
    // stay the same, and the change shows only in the content at the very start.
    areas[0].files_bbs.replace(0, 5, "Other");
    const auto changed = run_site(disk, areas, options);
    EXPECT_TRUE(changed->written.contains("area/bbs-huge/index.html"));
    EXPECT_NE(disk.files.at("area/bbs-huge/index.html").find("Other text"), std::string::npos);
  }
}

// Areas may share one FILES.BBS: each has its own folder and record, and each is kept.
TEST(SiteOutput, TwoAreasOfOnePathAreEachKeptWhenUnchanged) {
  SiteDisk disk;
  std::vector<FedArea> areas = two_areas();
  // The braces copy the listing into a new FedArea before push_back() can move the vector's
  // elements, so reading from areas[1] here is fine.
  areas.push_back({{3, "Games again", 0, "C:\\BBS\\GAMES\\"}, areas[1].files_bbs});
  run_site(disk, areas);
  EXPECT_TRUE(disk.files.contains("area/bbs-games-2/index.html"));
  // The last two areas have the same path and so the same key, yet each needs a record of its own:
  // with one between them, the next run could not tell both as unchanged.
  EXPECT_EQ(disk.areas.size(), 3u);
  const auto second = run_site(disk, areas);
  // Only the area pages must stay unwritten; files outside area/, such as the index, may be made
  // again.
  for (const auto& [path, bytes] : second->written) EXPECT_FALSE(path.starts_with("area/")) << path;
}

TEST(SiteOutput, AnAreaGoneFromTheBoardLeavesAndASkippedOneKeepsItsPages) {
  SiteDisk disk;
  std::vector<FedArea> areas = two_areas();
  areas.push_back({{3, "Extra", 0, "C:\\BBS\\EXTRA\\"}, crlf({entry("X.ZIP", "5", "x")})});
  run_site(disk, areas);
  ASSERT_TRUE(disk.files.contains("area/bbs-extra/index.html"));
  // Kept to compare with after the skipped run and again after the third.
  const std::string games = disk.files.at("area/bbs-games/index.html");

  // Games skipped, Extra gone.
  areas.pop_back();
  RunOptions options;
  // Area number 2 is Games, which stays in the list but is passed to skip_area().
  options.skipped = {2};
  const auto run = run_site(disk, areas, options);
  EXPECT_FALSE(disk.files.contains("area/bbs-extra/index.html"));
  EXPECT_FALSE(disk.files.contains("area/bbs-extra/index.json"));
  EXPECT_EQ(disk.files.at("area/bbs-games/index.html"), games);
  EXPECT_FALSE(run->written.contains("area/bbs-games/index.html"));
  const std::string index = disk.files.at("index.html");
  // The run read no line of this area, so its title, 2 entries and 1333 bytes come from the last
  // run's record.
  EXPECT_NE(index.find("<a href=\"area/bbs-games/index.html\" data-entries=\"2\" "
                       "data-bytes=\"1333\">Games &amp; Fun</a>"),
            std::string::npos);
  EXPECT_EQ(index.find("bbs-extra"), std::string::npos);
  // Its entries are still found: the find data holds them as the last run read them.
  EXPECT_NE(disk.files.at("find/areas.txt").find("area/bbs-games\t"), std::string::npos);
  // The find data of an area may be spread over several files, so they are joined before the
  // search, which then does not depend on which one holds the entry.
  std::string details;
  for (const auto& [path, bytes] : disk.files) {
    if (path.starts_with("find/area/bbs-games/")) details += bytes;
  }
  EXPECT_NE(details.find("DOOM.ZIP\tA game <3"), std::string::npos) << details;
  // Big Area and Games, in board order; Extra's record went with its pages.
  ASSERT_EQ(disk.areas.size(), 2u);
  EXPECT_EQ(disk.areas[1].key, "C:\\BBS\\GAMES\\");
  // And the run after it reads the area again, unchanged: still kept.
  const auto third = run_site(disk, areas);
  // This holds only if the skipped run passed the area's record on, as the third run has nothing
  // else to compare the lines with.
  EXPECT_FALSE(third->written.contains("area/bbs-games/index.html"));
  EXPECT_EQ(disk.files.at("area/bbs-games/index.html"), games);
}

// The new files, newest first-seen day first and in board order within a day, on pages of
// their own, the newest on the index.
TEST(SiteOutput, TheNewFilesAreListedNewestFirst) {
  SiteDisk disk;
  std::vector<FedArea> areas = {
      {{1, "General", 0, "AREA1"},
       crlf({entry("OLD.ZIP", "1", "old"), entry("A.ZIP", "10", "a"), "  | more a",
             entry("B.ZIP", "20", "b")})},
      {{2, "Games", 0, "AREA2"}, crlf({entry("C.ZIP", "30", "c"), entry("D.ZIP", "40", "d")})},
  };
  RunOptions options;
  options.with_news = true;
  // B and D are of day 17, A and C of day 14, so the list runs B, D, A, C: the later day first,
  // and area 1 before area 2 within a day. OLD has a first-seen day too but is not among the new
  // files.
  options.news = {{"1/A.ZIP", new_on(14)},
                  {"1/B.ZIP", new_on(17)},
                  {"2/C.ZIP", new_on(14)},
                  {"2/D.ZIP", new_on(17)},
                  {"1/OLD.ZIP", EntryNews{CalendarDate{2026, 1, 1}, false}}};
  options.site_url = "https://bbs.example/files/";
  run_site(disk, areas, options);
  const std::string news = disk.files.at("new.html");
  const std::vector<std::string> order = {
      "area/area1/index.html#f-B.ZIP", "area/area2/index.html#f-D.ZIP",
      "area/area1/index.html#f-A.ZIP", "area/area2/index.html#f-C.ZIP"};
  // Each search starts at the hit before it, so a link in the wrong place is not found. After one
  // miss `at` is npos and the links that follow fail as well.
  std::size_t at = 0;
  for (const std::string& href : order) {
    at = news.find("<a href=\"" + href + "\">", at);
    EXPECT_NE(at, std::string::npos) << href;
  }
  EXPECT_EQ(count(news, "<tr class=\"new-entry\""), 4u);
  // The rows have a class of their own, so they are not counted as an area's entries.
  EXPECT_EQ(count(news, "<tr class=\"entry\""), 0u);
  EXPECT_NE(news.find("<span role=\"status\">4</span> files"), std::string::npos);
  EXPECT_NE(news.find("<tr class=\"new-entry\" data-bytes=\"10\"><td class=\"name\"><a "
                      "href=\"area/area1/index.html#f-A.ZIP\">A.ZIP</a><td "
                      "class=\"area\">General<td class=\"size\">10<td class=\"date\"><time "
                      "datetime=\"1988-03-01\">03-01-88</time><td class=\"seen\"><time "
                      "datetime=\"2026-03-14\">2026-03-14</time><td class=\"desc\">a<br>more "
                      "a</tr>"),
            std::string::npos)
      << news;
  const std::string index = disk.files.at("index.html");
  EXPECT_NE(index.find("<h2>New since Mar-11-2026</h2>"), std::string::npos);
  EXPECT_EQ(count(index, "<tr class=\"new-entry\""), 4u);
  EXPECT_NE(index.find("<a href=\"new.html\">All 4 new files</a>"), std::string::npos);
  // The feed's entries link to their rows on the site.
  const std::string feed = disk.files.at("feed.atom");
  EXPECT_EQ(count(feed, "<entry>"), 4u);
  // The site's address followed by the path and row id that new.html links to.
  EXPECT_NE(feed.find("href=\"https://bbs.example/files/area/area2/index.html#f-D.ZIP\""),
            std::string::npos)
      << feed;
  // The JSON of an area page tells each entry's first-seen day.
  EXPECT_NE(disk.files.at("area/area1/index.json").find("\"first_seen\":\"2026-03-14\""),
            std::string::npos);
}

TEST(SiteOutput, ManyNewFilesFillPagesAndTheIndexShowsTheNewest200) {
  SiteDisk disk;
  RunOptions options;
  options.with_news = true;
  for (int i = 1; i <= 2001; ++i) {
    // Days 10, 11 and 12 in turn, 667 entries each. 2001 divides by 3, so N2001 falls on day 10,
    // the oldest, and is the last of that day in board order: it comes last of the 2001 and stands
    // alone on the second page.
    options.news["1/N" + std::to_string(i) + ".ZIP"] = new_on(i % 3 + 10);
  }
  // The prefix "N" makes the names N1.ZIP and on, matching the news keys set above.
  run_site(disk, {{{1, "Uploads", 0, "UP"}, many_entries(2001, "N")}}, options);
  EXPECT_EQ(count(disk.files.at("new.html"), "<tr class=\"new-entry\""), 2000u);
  const std::string second = disk.files.at("new-2.html");
  EXPECT_EQ(count(second, "<tr class=\"new-entry\""), 1u);
  EXPECT_NE(second.find("<a rel=\"prev\" href=\"new.html\">Previous</a>"), std::string::npos);
  // The oldest day's last entry in board order comes last of all.
  EXPECT_NE(second.find("#f-N2001.ZIP\""), std::string::npos) << second.substr(0, 2000);
  const std::string index = disk.files.at("index.html");
  // The index stops at 200 rows but gives the full count in its link to the list.
  EXPECT_EQ(count(index, "<tr class=\"new-entry\""), 200u);
  EXPECT_NE(index.find("All 2001 new files"), std::string::npos);
}

// The judge of the JSON files: strict UTF-8 without a repeated key, valid against the
// schema, every page the catalogue names among the site's files, each page's counts those of
// its entries; and the schema says no to copies changed in ways it forbids.
constexpr const char* kJsonJudge = R"py(
import copy, json, os, sys
import jsonschema

def no_repeated_keys(pairs):
    keys = [k for k, _ in pairs]
    if len(keys) != len(set(keys)):
        raise ValueError("a repeated key in %r" % keys)
    return dict(pairs)

schema = json.load(open(sys.argv[1], encoding="utf-8"))
jsonschema.Draft202012Validator.check_schema(schema)
validator = jsonschema.Draft202012Validator(
    schema, format_checker=jsonschema.Draft202012Validator.FORMAT_CHECKER)
root = sys.argv[2]
files = set()
for folder, _, names in os.walk(root):
    for name in names:
        files.add(os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/"))
problems = []
documents = {}
for path in sorted(files):
    if path.endswith(".json"):
        with open(os.path.join(root, path), encoding="utf-8", errors="strict") as f:
            documents[path] = json.load(f, object_pairs_hook=no_repeated_keys)
for path, document in documents.items():
    problems += ["%s invalid at %s: %s" % (path, list(e.absolute_path), e.message)
                 for e in validator.iter_errors(document)]
catalogue = documents["catalog.json"]
for area in catalogue["areas"]:
    for page in area["pages"]:
        for kind in ("html", "json"):
            if page[kind] not in files:
                problems.append("the catalogue names %s, not in the site" % page[kind])
    entries = sum(documents[p["json"]]["entries"] for p in area["pages"])
    size = sum(documents[p["json"]]["bytes"] for p in area["pages"])
    if (entries, size) != (area["entries"], area["bytes"]):
        problems.append("%s: the pages hold %d entries, %d bytes" % (area["folder"], entries, size))
for page in catalogue.get("new", {}).get("pages", []):
    if page not in files:
        problems.append("the catalogue names %s, not in the site" % page)
for path, document in documents.items():
    if path == "catalog.json":
        continue
    entries = [l for l in document["lines"] if "name" in l]
    if len(entries) != document["entries"] or sum(l["size"] or 0 for l in entries) != document["bytes"]:
        problems.append("%s: its counts are not its entries'" % path)
    if len(set(l["id"] for l in entries)) != len(entries):
        problems.append("%s: a row id twice" % path)

def refused(document, change, what):
    changed = copy.deepcopy(document)
    change(changed)
    if validator.is_valid(changed):
        problems.append("the schema takes " + what)

page = documents["area/area1/index.json"]
refused(page, lambda d: d.update(entries=2001), "a page of 2001 entries")
refused(page, lambda d: d["lines"][1].update(id="x"), "a row id without f-")
refused(catalogue, lambda d: d["totals"].update(files=1), "a classic count")
refused(catalogue, lambda d: d["areas"][0].update(pages=[]), "an area without pages")
print("\n".join(problems) if problems else "ok")
)py";

TEST(SiteOutput, TheJsonFilesPassTheSchemaAndAgreeWithTheirPages) {
  // The judge needs a module that is not part of Python itself, so a failed import skips the test
  // instead of failing it.
  if (run_process({kPython, "-c", "import jsonschema"}, {"PATH=/usr/bin:/bin"}, TOVASK_SOURCE_DIR)
          .exit_status != 0) {
    GTEST_SKIP() << kPython << " has no jsonschema module";
  }
  // The text has what JSON must escape or convert: a byte above 0x7F, a control character, a tab,
  // a colour code, quotes and a backslash. There is also an entry without a size, a name used
  // twice, an area of two pages (2000 + 100) and an empty one, which must still have a page. The
  // banner has to stay the first line, as the judge alters lines[1] and expects an entry there.
  const std::vector<FedArea> areas = {
      {{1, "Caf\x82 \"Files\"", 0, "AREA1"},
       crlf({"A \x01 banner\t\x1b[31mred", entry("CAF\x82.ZIP", "1,234", "Caf\x82 \\ \"q\""),
             "  | more", entry("NOSIZE.TXT", "", "none"), entry("CAF\x82.ZIP", "5", "again")})},
      {{2, "Big", 0, "AREA2"}, many_entries(2100)},
      {{3, "Empty", 0, "AREA3"}, ""},
  };
  for (const bool news : {false, true}) {
    SCOPED_TRACE(news ? "with news" : "without");
    SiteDisk disk;
    RunOptions options;
    options.with_news = news;
    // Set in both passes, but without with_news it has no effect, and the judge allows for a
    // catalogue without a "new" part.
    options.news = {{"1/CAF\x82.ZIP", new_on(15)}, {"2/FILE7.ZIP", new_on(16)}};
    run_site(disk, areas, options);
    // The judge is a process of its own and walks a real folder, so the files held in memory are
    // written out first.
    TempDir site;
    for (const auto& [path, bytes] : disk.files) site.write(path, bytes);
    const ProcessResult result = run_process(
        {kPython, "-c", kJsonJudge,
         (std::filesystem::path(TOVASK_SOURCE_DIR) / "docs" / "site.schema.json").string(),
         site.str()},
        {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"}, site.path());
    // The judge prints "ok" or its list of problems, so a failure shows them; a script that stops
    // on an exception does not print "ok" either.
    EXPECT_EQ(result.output, "ok\n") << disk.files.at("area/area1/index.json");
  }
}

}  // namespace
}  // namespace tovask::testing
