/*
 * Feeds made-up boards to the Atom output in memory and lets Python's feedparser judge the result.
 * outputs_of joins the feed output, and on request the HTML page, to a tracker that says which
 * entries are new, sends the board through, commits and returns the files by name. The fixture
 * writes the feed and the expected values, as JSON, to a temporary directory, where a script
 * prints "ok" or lists the differences. The feed is in place only after commit(), so each run ends
 * with it.
 */
#include "publish/atom_feed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "publish/html_page.h"
#include "support/area_feed.h"
#include "support/board.h"
#include "support/memory_files.h"
#include "support/news_by_name.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace tovask::testing {
namespace {

constexpr const char* kPython = "/usr/bin/python3";
constexpr int kRunYear = 2026;

// The side outputs of one run over `areas`, by file name: FEED.XML and, with `page`, PAGE.HTM.
std::map<std::string, std::string> outputs_of(const std::vector<FedArea>& areas,
                                              const BoardSummary& summary,
                                              const AtomFeedSettings& settings,
                                              const std::map<std::string, EntryNews>& news,
                                              bool page = false) {
  MemoryFiles files;
  NewsByName tracker(news);
  std::vector<std::unique_ptr<ModernSink>> outputs;
  outputs.push_back(atom_feed_output(files.create_replacement("FEED.XML"), settings));
  if (page) {
    outputs.push_back(html_page_output(files.create_replacement("PAGE.HTM"), {.news = true}));
  }
  auto sink = make_side_outputs(std::move(outputs), kRunYear, &tracker);
  feed_board(*sink, areas, summary);
  // A feed visible at this point could be left half written by a run that stops early.
  EXPECT_FALSE(files.exists("FEED.XML")) << "the feed is in place before commit()";
  sink->commit();
  return files.files;
}

// The judge: Debian's feed parser, which must read the feed as well-formed Atom (no "bozo"),
// and give back the values expected. With a page, every entry's link must lead to an element
// of it (Python's own HTML parser finds the ids).
constexpr const char* kJudge = R"py(
import json, sys, html.parser
import feedparser

raw = open(sys.argv[1], "rb").read()
raw.decode("utf-8", errors="strict")
d = feedparser.parse(raw)
problems = []
if d.bozo:
    problems.append("not well-formed: %r" % d.get("bozo_exception"))
if d.get("version") != "atom10":
    problems.append("not Atom 1.0: %r" % d.get("version"))

def alternate(item):
    return [l.href for l in item.get("links", []) if l.get("rel") == "alternate"]

got = {
    "feed": {"id": d.feed.get("id"), "title": d.feed.get("title"),
             "updated": d.feed.get("updated"), "author": d.feed.get("author"),
             "links": alternate(d.feed)},
    "entries": [{"id": e.get("id"), "title": e.get("title"), "updated": e.get("updated"),
                 "links": alternate(e), "summary": e.get("summary"),
                 "content": [c.value for c in e.get("content", [])]} for e in d.entries],
}
expected = json.load(open(sys.argv[2], encoding="utf-8"))
for key in ("feed", "entries"):
    if key in expected and got[key] != expected[key]:
        problems.append("%s differ:\n got      %s\n expected %s" % (
            key, json.dumps(got[key], ensure_ascii=False), json.dumps(expected[key], ensure_ascii=False)))
if "ids" in expected and [e["id"] for e in got["entries"]] != expected["ids"]:
    problems.append("ids differ:\n got      %s\n expected %s" % (
        [e["id"] for e in got["entries"]], expected["ids"]))

if len(sys.argv) > 3:
    class Ids(html.parser.HTMLParser):
        ids = set()
        def handle_starttag(self, tag, attrs):
            self.ids.update(v for k, v in attrs if k == "id")
    page = Ids()
    page.feed(open(sys.argv[3], encoding="utf-8").read())
    for e in got["entries"]:
        for link in e["links"]:
            if link.partition("#")[2] not in page.ids:
                problems.append("no element %s in the page" % link)
print("\n".join(problems) if problems else "ok")
)py";

bool has_feed_parser() {
  return run_process({kPython, "-c", "import feedparser"}, {"PATH=/usr/bin:/bin"},
                     TOVASK_SOURCE_DIR)
             .exit_status == 0;
}

class AtomFeedJudged : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!has_feed_parser()) GTEST_SKIP() << kPython << " has no feedparser module";
  }

  // The judge's verdict on `feed` against the expected values (JSON), "ok\n" when it agrees.
  std::string verdict(const std::string& feed, const std::string& expected,
                      const std::string* page = nullptr) {
    // `expected` may have the keys feed, entries and ids, and the script compares only those
    // present: with ids alone, titles, links and texts are not checked.
    dir.write("feed.xml", feed);
    dir.write("expected.json", expected);
    // With -c the script sees "-c" as sys.argv[0], so the feed is argument 1, the expected values
    // 2 and the page, if given, 3. The page check runs only when argument 3 is there.
    std::vector<std::string> argv = {kPython, "-c", kJudge, (dir.path() / "feed.xml").string(),
                                     (dir.path() / "expected.json").string()};
    if (page) {
      dir.write("page.html", *page);
      argv.push_back((dir.path() / "page.html").string());
    }
    // The script prints titles and texts unescaped when something differs, so its output must be
    // UTF-8 for names such as "café". A script that breaks off does not reach its last print, so
    // its output does not equal "ok" and a line end either.
    return run_process(argv, {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"}, dir.path()).output;
  }

  TempDir dir;
};

// Names and descriptions with what a feed must escape, code page 437 letters and drawing, ANSI
// colours, a lower-case name, one name in two areas and one name twice in an area.
std::vector<FedArea> demo_board() {
  // Byte 82 hex is é in code page 437. A hex escape takes in all hex digits that follow, so a
  // letter such as "e" right after one would need a separate literal. OLD.ZIP and the header line
  // are there to be left out of the feed, and the second A&B.ZIP to be dropped as a repeat.
  return {
      {{1, "Caf\x82 <Utilities> & \"more\"", 10, "C:\\FILES\\UTIL"},
       crlf({"\xC9\xCD\xBB Uploads",
             entry("PKZ204G.EXE", "202,574",
                   "PKZIP <fast> & \"small\" 'ok' \x1B[1;31mred\x1B[0m\x07", "02-01-93"),
             "                               | caf\x82 \xB0\xB1 line two",
             entry("OLD.ZIP", "1,000", "Not new", "01-01-90"),
             entry("caf\x82.zip", "5", "", "03-18-26")})},
      {{7, "Games", 20, "c:\\files\\games"},
       crlf({entry("A&B.ZIP", "10", "First", "03-17-26"),
             entry("PKZ204G.EXE", "202,574", "Again", "03-18-26"),
             entry("A&B.ZIP", "10", "Listed twice", "03-17-26")})},
  };
}

// Keyed by area number and name as they stand in the board, so the entry listed twice in area 7
// has one key. The day is when an entry was first seen, not its listed date: PKZ204G.EXE is listed
// with 02-01-93 in area 1, but its day is the 17th.
const std::map<std::string, EntryNews> kDemoNews = {
    {"1/PKZ204G.EXE", new_on(17)}, {"1/OLD.ZIP", EntryNews{CalendarDate{2026, 3, 1}, false}},
    {"1/caf\x82.zip", new_on(18)}, {"7/A&B.ZIP", new_on(17)},
    {"7/PKZ204G.EXE", new_on(18)},
};

// The blanks around the title are there to be trimmed. The last value of `generated` is the offset
// from UTC in minutes: 60 shows up as +01:00 in the expected times.
BoardSummary demo_summary() {
  BoardSummary summary;
  summary.title = "   Demo <Board> & Co   ";
  summary.date_text = "Mar-18-2026";
  summary.generated = DateTime{2026, 3, 18, 9, 5, 0, 60};
  summary.new_since = CalendarDate{2026, 3, 11};
  return summary;
}

// Order is by first-seen day, then by place in the board: on day 18 café.zip of area 1 comes
// before PKZ204G.EXE of area 7. In the ids the host is in lower case without its port, the name in
// upper case and the size without commas, so 202,574 becomes 202574; links keep host and port as
// written. The feed's own time is the newest entry's day, not the 09:05 of the run.
TEST_F(AtomFeedJudged, ShowsTheNewEntriesNewestFirstWithLinksIntoThePage) {
  // The names are host paths; the files are published beside the site URL.
  const AtomFeedSettings settings{"https://BBS.Example.org:8080/board/", "/srv/www/files.html",
                                  "feeds/new #1.xml"};
  const auto files = outputs_of(demo_board(), demo_summary(), settings, kDemoNews, true);
  const std::string expected = R"json({
    "feed": {"id": "tag:bbs.example.org,2026:board/new-files", "title": "Demo <Board> & Co",
             "updated": "2026-03-18T00:00:00+01:00", "author": "Demo <Board> & Co",
             "links": ["https://BBS.Example.org:8080/board/files.html"]},
    "entries": [
      {"id": "tag:bbs.example.org,2026-03-18:board/CAF%C3%89.ZIP/5",
       "title": "café.zip in Café <Utilities> & \"more\"", "updated": "2026-03-18T00:00:00+01:00",
       "links": ["https://BBS.Example.org:8080/board/files.html#f1-caf_82.zip"],
       "summary": "", "content": []},
      {"id": "tag:bbs.example.org,2026-03-18:board/PKZ204G.EXE/202574",
       "title": "PKZ204G.EXE in Games", "updated": "2026-03-18T00:00:00+01:00",
       "links": ["https://BBS.Example.org:8080/board/files.html#f7-PKZ204G.EXE"],
       "summary": "Again", "content": []},
      {"id": "tag:bbs.example.org,2026-03-17:board/PKZ204G.EXE/202574",
       "title": "PKZ204G.EXE in Café <Utilities> & \"more\"",
       "updated": "2026-03-17T00:00:00+01:00",
       "links": ["https://BBS.Example.org:8080/board/files.html#f1-PKZ204G.EXE"],
       "summary": "PKZIP <fast> & \"small\" 'ok' red•\ncafé ░▒ line two", "content": []},
      {"id": "tag:bbs.example.org,2026-03-17:board/A%26B.ZIP/10",
       "title": "A&B.ZIP in Games", "updated": "2026-03-17T00:00:00+01:00",
       "links": ["https://BBS.Example.org:8080/board/files.html#f7-A_26B.ZIP"],
       "summary": "First", "content": []}]
  })json";
  const std::string& html = files.at("PAGE.HTM");
  // Passing the page as well makes the judge look up the part of each entry link after the #, such
  // as f7-A_26B.ZIP, among the page's ids, so both outputs have to form it alike.
  EXPECT_EQ(verdict(files.at("FEED.XML"), expected, &html), "ok\n") << files.at("FEED.XML");
  // The judge looks only at alternate links, so the self link is searched for in the raw text. Of
  // the path "feeds/new #1.xml" the file name is left, with the blank as %20 and the # as %23.
  EXPECT_NE(files.at("FEED.XML")
                .find("<link rel=\"self\" type=\"application/atom+xml\" "
                      "href=\"https://BBS.Example.org:8080/board/new%20%231.xml\"/>"),
            std::string::npos);

  // Another day's run, with the same entries still new: the same ids, days and order.
  BoardSummary later = demo_summary();
  // Two days later the entries of days 17 and 18 are still inside the new span, which now begins
  // on day 13. The expected JSON is reused whole, so nothing in it, the feed's time included, may
  // come from the time of the run.
  later.date_text = "Mar-20-2026";
  later.generated = DateTime{2026, 3, 20, 23, 59, 0, 60};
  later.new_since = CalendarDate{2026, 3, 13};
  const auto again = outputs_of(demo_board(), later, settings, kDemoNews);
  EXPECT_EQ(verdict(again.at("FEED.XML"), expected), "ok\n") << again.at("FEED.XML");
}

// Without a site URL: ids under the board title, no links, the description as content.
TEST_F(AtomFeedJudged, WithoutASiteUrlNamesItselfByTheBoardTitle) {
  const auto files = outputs_of(demo_board(), demo_summary(), {}, kDemoNews);
  // The title "Demo <Board> & Co" becomes demo-board-co: lower case, with each run of other
  // characters as one hyphen. It stands where the host would, under .invalid, a top-level name
  // reserved so that it belongs to nobody.
  const std::string expected = R"json({
    "feed": {"id": "tag:demo-board-co.invalid,2026:new-files", "title": "Demo <Board> & Co",
             "updated": "2026-03-18T00:00:00+01:00", "author": "Demo <Board> & Co",
             "links": []},
    "ids": ["tag:demo-board-co.invalid,2026-03-18:CAF%C3%89.ZIP/5",
            "tag:demo-board-co.invalid,2026-03-18:PKZ204G.EXE/202574",
            "tag:demo-board-co.invalid,2026-03-17:PKZ204G.EXE/202574",
            "tag:demo-board-co.invalid,2026-03-17:A%26B.ZIP/10"]
  })json";
  EXPECT_EQ(verdict(files.at("FEED.XML"), expected), "ok\n") << files.at("FEED.XML");
  const std::string& feed = files.at("FEED.XML");
  // Searched in the raw text, because the escaping is lost once a parser has read the feed, and
  // "ids" above leaves the texts unchecked.
  EXPECT_NE(feed.find("<content type=\"text\">PKZIP &lt;fast&gt; &amp; &quot;small&quot; "
                      "&#39;ok&#39; red•\ncafé ░▒ line two</content>"),
            std::string::npos)
      << feed;
  EXPECT_EQ(feed.find("<summary>"), std::string::npos);
  EXPECT_EQ(feed.find("<link"), std::string::npos);
}

// An entry's id is its name, size and first-seen day: moved to another area (where the state
// keeps its day) it is the same entry; with another size another one; in two areas one.
TEST_F(AtomFeedJudged, AnEntrysIdDoesNotNameItsArea) {
  const std::map<std::string, EntryNews> news = {
      {"1/GAME.ZIP", new_on(17)}, {"1/TOOL.ZIP", new_on(17)}, {"7/GAME.ZIP", new_on(17)}};
  // The size counts as a number: "1,000" and "1000" both end the id in /1000, so the moved file
  // keeps its id, while TOOL.ZIP going from 5 to 6 gets a new one. In two areas the entries share
  // an id, which stands in the feed once.
  const struct {
    const char* name;
    std::vector<FedArea> areas;
    const char* ids;
  } cases[] = {
      {"as uploaded",
       {{{1, "Uploads", 0, "C:\\UP"},
         crlf({entry("GAME.ZIP", "1,000", "A game"), entry("TOOL.ZIP", "5", "A tool")})}},
       R"json(["tag:m.invalid,2026-03-17:GAME.ZIP/1000", "tag:m.invalid,2026-03-17:TOOL.ZIP/5"])json"},
      {"one moved, one grown",
       {{{7, "Games", 0, "C:\\GAMES"}, crlf({entry("GAME.ZIP", "1000", "A game")})},
        {{1, "Uploads", 0, "C:\\UP"}, crlf({entry("TOOL.ZIP", "6", "A tool")})}},
       R"json(["tag:m.invalid,2026-03-17:GAME.ZIP/1000", "tag:m.invalid,2026-03-17:TOOL.ZIP/6"])json"},
      {"in two areas",
       {{{7, "Games", 0, "C:\\GAMES"}, crlf({entry("GAME.ZIP", "1,000", "A game")})},
        {{1, "Uploads", 0, "C:\\UP"}, crlf({entry("GAME.ZIP", "1,000", "A game")})}},
       R"json(["tag:m.invalid,2026-03-17:GAME.ZIP/1000"])json"},
  };
  BoardSummary summary = demo_summary();
  summary.title = "M";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto files = outputs_of(c.areas, summary, {}, news);
    EXPECT_EQ(verdict(files.at("FEED.XML"), std::string("{\"ids\": ") + c.ids + "}"), "ok\n")
        << files.at("FEED.XML");
  }
}

// A site publishes its entries on pages of its own: the feed asks where each entry it keeps
// is as the entry's line arrives, and links there.
TEST_F(AtomFeedJudged, LinksEachEntryWhereTheSiteSays) {
  std::vector<std::string> asked;
  AtomFeedSettings settings{"https://bbs.example.org/board/", std::nullopt, "feed.atom"};
  // The count of calls is part of the address, so each link shows at which call it was given:
  // PKZ204G.EXE of area 7 is the fourth kept entry and must still have 4.html after the feed is
  // sorted by day. An entry answered with nullopt has no link.
  settings.entry_link = [&](std::string_view name) -> std::optional<std::string> {
    asked.emplace_back(name);
    if (name == "caf\x82.zip") return std::nullopt;
    return "area/new files/" + std::to_string(asked.size()) + ".html#f-" + std::string(name);
  };
  MemoryFiles files;
  NewsByName tracker(kDemoNews);
  std::vector<std::unique_ptr<ModernSink>> outputs;
  outputs.push_back(atom_feed_output(files.create_replacement("FEED.XML"), settings));
  auto sink = make_side_outputs(std::move(outputs), kRunYear, &tracker);
  // Each kept entry is asked for at its own line, in board order; the same entry again, and
  // one not new, are not.
  const std::vector<std::pair<std::string, std::size_t>> lines_and_asked = {
      {"\xC9\xCD\xBB Uploads", 0},
      {entry("PKZ204G.EXE", "202,574", "PKZIP", "02-01-93"), 1},
      {"   | line two", 1},
      {entry("OLD.ZIP", "1,000", "Not new", "01-01-90"), 1},
      {entry("caf\x82.zip", "5", "", "03-18-26"), 2},
  };
  sink->begin_area({1, "Utilities", 10, "C:\\FILES\\UTIL"});
  for (const auto& [line, count] : lines_and_asked) {
    // The count is checked right after each line. Asking later, when the next line or the end of
    // the area shows that an entry is complete, would leave it one behind here.
    sink->line(line);
    EXPECT_EQ(asked.size(), count) << line;
  }
  sink->end_area({});
  feed_board(*sink, {demo_board()[1]}, demo_summary());
  sink->commit();
  EXPECT_EQ(asked,
            (std::vector<std::string>{"PKZ204G.EXE", "caf\x82.zip", "A&B.ZIP", "PKZ204G.EXE"}));
  const std::string expected = R"json({
    "feed": {"id": "tag:bbs.example.org,2026:board/new-files", "title": "Demo <Board> & Co",
             "updated": "2026-03-18T00:00:00+01:00", "author": "Demo <Board> & Co",
             "links": ["https://bbs.example.org/board/"]},
    "entries": [
      {"id": "tag:bbs.example.org,2026-03-18:board/CAF%C3%89.ZIP/5",
       "title": "café.zip in Utilities", "updated": "2026-03-18T00:00:00+01:00",
       "links": [], "summary": "", "content": [""]},
      {"id": "tag:bbs.example.org,2026-03-18:board/PKZ204G.EXE/202574",
       "title": "PKZ204G.EXE in Games", "updated": "2026-03-18T00:00:00+01:00",
       "links": ["https://bbs.example.org/board/area/new%20files/4.html#f-PKZ204G.EXE"],
       "summary": "Again", "content": []},
      {"id": "tag:bbs.example.org,2026-03-17:board/PKZ204G.EXE/202574",
       "title": "PKZ204G.EXE in Utilities", "updated": "2026-03-17T00:00:00+01:00",
       "links": ["https://bbs.example.org/board/area/new%20files/1.html#f-PKZ204G.EXE"],
       "summary": "PKZIP\nline two", "content": []},
      {"id": "tag:bbs.example.org,2026-03-17:board/A%26B.ZIP/10",
       "title": "A&B.ZIP in Games", "updated": "2026-03-17T00:00:00+01:00",
       "links": ["https://bbs.example.org/board/area/new%20files/3.html#f-A&B.ZIP"],
       "summary": "First", "content": []}]
  })json";
  EXPECT_EQ(verdict(files.files.at("FEED.XML"), expected), "ok\n") << files.files.at("FEED.XML");
}

// Nothing new, or no board at all: still a valid feed, updated at the run's time.
TEST_F(AtomFeedJudged, AnEmptyFeedIsAValidFeed) {
  BoardSummary blocks = demo_summary();
  blocks.title = "  \xDB\xDB  ";
  BoardSummary untitled = demo_summary();
  untitled.title = "   ";
  // Two full blocks are a title but hold no letter or digit, so the id falls back to "board" while
  // the title stays. A title of blanks alone falls back in both, with "File areas" as the title.
  const struct {
    const char* name;
    std::vector<FedArea> areas;
    BoardSummary summary;
    const char* id;
    const char* title;
  } cases[] = {
      {"nothing new", demo_board(), demo_summary(), "tag:demo-board-co.invalid,2026:new-files",
       "Demo <Board> & Co"},
      {"no areas, no letter in the title",
       {},
       blocks,
       "tag:board.invalid,2026:new-files",
       "\u2588\u2588"},
      {"no title", {}, untitled, "tag:board.invalid,2026:new-files", "File areas"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto files = outputs_of(c.areas, c.summary, {}, {});
    // With no entry to take a day from, the feed's time is that of the run. The titles are put
    // into the JSON as they are, so one with a quote or a backslash would break it.
    const std::string expected =
        std::string(R"json({"feed": {"id": ")json") + c.id + R"json(", "title": ")json" + c.title +
        R"json(", "updated": "2026-03-18T09:05:00+01:00", "author": ")json" + c.title +
        R"json(", "links": []}, "entries": []})json";
    EXPECT_EQ(verdict(files.at("FEED.XML"), expected), "ok\n") << files.at("FEED.XML");
  }
}

// A board with more new entries than a feed shows, the newer ones often late in the board:
// the 200 newest, newest first and in board order within a day.
TEST_F(AtomFeedJudged, ShowsTheNewestTwoHundred) {
  std::vector<FedArea> areas;
  std::map<std::string, EntryNews> news;
  struct Expected {
    int day;
    int order;
    std::string id;
  };
  std::vector<Expected> all;
  int order = 0;
  for (int area = 1; area <= 3; ++area) {
    std::vector<std::string> lines;
    // `order` counts through all three areas, 0 to 449, and advances in the loop header, so the
    // `continue` below does not stop it.
    for (int i = 0; i < 150; ++i, ++order) {
      const std::string name = "F" + std::to_string(order) + ".ZIP";
      lines.push_back(entry(name, "100", "File " + std::to_string(order)));
      // 37 leaves 9 over 28, and 9 and 28 share no factor, so the days run through all of 1 to 28
      // out of order: places 0, 1 and 2 get days 1, 10 and 19. Newer entries are thus spread over
      // the whole board.
      const int day = 1 + (order * 37) % 28;
      // Every seventh entry is not new, and one line in ten continues a description.
      if (order % 7 == 3) continue;
      // Reached by new entries only: place 10 is skipped above, as 10 % 7 is 3, while place 20
      // gets a second line.
      if (order % 10 == 0) lines.push_back("   | more");
      news[std::to_string(area) + "/" + name] = new_on(day);
      char day_text[3];
      std::snprintf(day_text, sizeof day_text, "%02d", day);
      all.push_back(
          {day, order, "tag:cap.invalid,2026-03-" + std::string(day_text) + ":" + name + "/100"});
    }
    areas.push_back({{area, "Area", 0, "C:\\AREA" + std::to_string(area)}, crlf(lines)});
  }
  // `order` is different for each entry, so no two compare equal and std::sort need not be stable.
  std::sort(all.begin(), all.end(), [](const Expected& a, const Expected& b) {
    return a.day != b.day ? a.day > b.day : a.order < b.order;
  });
  // Of the 450 entries 64 are not new, which leaves 386. With fewer than the cap the test would
  // prove nothing, and the loop below would read past the end of `all`.
  ASSERT_GT(all.size(), kMaxFeedEntries);
  std::string ids;
  for (std::size_t i = 0; i < kMaxFeedEntries; ++i) {
    ids += (i == 0 ? "\"" : ", \"") + all[i].id + "\"";
  }
  BoardSummary summary = demo_summary();
  summary.title = "Cap";
  const auto files = outputs_of(areas, summary, {}, news);
  EXPECT_EQ(verdict(files.at("FEED.XML"), "{\"ids\": [" + ids + "]}"), "ok\n");
}

}  // namespace
}  // namespace tovask::testing
