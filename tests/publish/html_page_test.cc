#include "publish/html_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "filelists/modern_line.h"
#include "support/area_feed.h"
#include "support/board.h"
#include "support/corpus.h"
#include "support/memory_files.h"
#include "support/news_by_name.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/text.h"

namespace tovask::testing {
namespace {

constexpr const char* kChromium = "/usr/bin/chromium";
const std::filesystem::path kCorpus = corpus_directory();
constexpr int kRunYear = 2026;

// A small board with what real files hold: box-drawing art, ANSI colours, continuation
// lines, sizes and dates in several forms, and descriptions that try to run script.
std::vector<FedArea> demo_board() {
  const std::string box_top = "\xC9" + std::string(26, '\xCD') + "\xBB";
  const std::string box_bottom = "\xC8" + std::string(26, '\xCD') + "\xBC";
  return {
      {{1, "Caf\x82 Utilities", 10, "C:\\FILES\\UTIL"},
       crlf({box_top, "\xBA Utilities of the week    \xBA", box_bottom,
             "\x1B[2J\x1B[1;31mHot\x1B[0m uploads \xB0\xB1\xB2\xDB \x1B\x0E",
             entry("PKZ204G.EXE", "202,574", "PKZIP 2.04g,\x07 the archiver\x0C \x03\x10\x18",
                   "02-01-93"),
             "                               | the second line of its description",
             "LIST90.ZIP     98,304  1993-05-14  A file viewer", "README.TXT   ",
             entry("EVIL.TXT", "1,024",
                   "<script>document.body.setAttribute('data-pwned','1')</script>", "03-04-93"),
             entry("EVIL2.TXT", "2,048", "<img src=x onerror=\"document.title='pwned'\"> & co",
                   "03-04-93"),
             "Uploaded this week:", "BIG.ISO    734003200 2024-01-31 A large image"})},
      {{7, "Games <&>", 20, "C:\\FILES\\GAMES"},
       crlf({"2all.zip  12/15/2010 06:34 PM  11258 Bytes",
             "                                 2all v1.00",
             "                                 The premise behind this program is simple,"})},
      {{12, "Empty", 0, "C:\\FILES\\EMPTY"}, ""},
  };
}

BoardSummary demo_summary() {
  BoardSummary summary;
  summary.title = "   Demo Board   ";
  summary.date_text = "Mar-18-2026";
  summary.generated = DateTime{2026, 3, 18, 9, 5, 0, 60};
  return summary;
}

// The page of `areas` as its bytes.
std::string page_of(const std::vector<FedArea>& areas, const BoardSummary& summary) {
  MemoryFiles files;
  auto sink = make_html_page(files.create_replacement("PAGE.HTM"), kRunYear);
  feed_board(*sink, areas, summary);
  EXPECT_FALSE(files.exists("PAGE.HTM")) << "the page is in place before commit()";
  sink->commit();
  return files.files.at("PAGE.HTM");
}

// The page of `areas` with the marks of a kept state, the news from `tracker`.
std::string page_with_news(const std::vector<FedArea>& areas, const BoardSummary& summary,
                           EntryTracker& tracker) {
  MemoryFiles files;
  auto sink =
      make_html_page(files.create_replacement("PAGE.HTM"), kRunYear, {.news = true}, &tracker);
  feed_board(*sink, areas, summary);
  sink->commit();
  return files.files.at("PAGE.HTM");
}

// Read from the DOM by Python's own HTML parser: whether every count the page shows is that of
// the entry rows it shows. Each area's "N files, K KB" and its index row (files, data-bytes,
// KB) against its tr.entry rows and the sum of their data-bytes, the header's totals against
// all of them; each row's data-bytes against its size cell's. Prints the problems, or "ok".
constexpr const char* kCountJudge = R"py(
import sys, re, html.parser
class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.areas, self.index, self.area, self.text, self.where = {}, {}, None, "", None
        self.problems, self.row, self.cells, self.totals = [], None, [], ""
    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "section" and a.get("class") == "area":
            self.area = a["id"]; self.areas[self.area] = [0, 0, None]
        if tag == "tr" and a.get("class") == "entry":
            self.areas[self.area][0] += 1
            self.areas[self.area][1] += int(a.get("data-bytes", 0))
            self.row = a.get("data-bytes")
        if tag == "td" and self.row is not None and len(self.cells) == 0: self.cells.append(1)
        elif tag == "td" and self.row is not None and len(self.cells) == 1:
            self.cells.append(2)
            if a.get("data-bytes") != self.row:
                self.problems.append("row %s, cell %s" % (self.row, a.get("data-bytes")))
        if tag == "p" and a.get("class") in ("area-totals", "totals"):
            self.where, self.text = a["class"], ""
        if tag == "a" and a.get("href", "").startswith("#area-") and self.area is None:
            self.where, self.text, self.link = "index", "", a["href"][1:]
            self.index[self.link] = []
        if tag == "td" and self.where == "index-row":
            self.index[self.link].append([a.get("data-bytes"), ""])
    def handle_endtag(self, tag):
        if tag == "tr": self.row, self.cells = None, []
        if tag == "section": self.area = None
        if tag == "p" and self.where == "area-totals" and self.area:
            self.areas[self.area][2] = self.text; self.where = None
        if tag == "p" and self.where == "totals": self.totals, self.where = self.text, None
        if tag == "a" and self.where == "index": self.where = "index-row"
        if tag == "tr" and self.where == "index-row": self.where = None
    def handle_data(self, data):
        if self.where in ("area-totals", "totals"): self.text += data
        if self.where == "index-row" and self.index[self.link]: self.index[self.link][-1][1] += data
def number(text): return int(text.replace(",", ""))
def kb(n): return n // 1000 + (1 if n % 1000 >= 500 else 0)
page = Page()
page.feed(open(sys.argv[1], encoding="utf-8").read())
problems = page.problems
for area, (rows, size, shown) in page.areas.items():
    m = re.match(r"([0-9,]+) files, ([0-9,]+) KB", shown or "")
    if not m or number(m[1]) != rows or number(m[2]) != kb(size):
        problems.append("%s: %d rows of %d bytes, shows %r" % (area, rows, size, shown))
    cells = page.index.get(area)
    if not cells or number(cells[0][1]) != rows or cells[1][0] != str(size) or number(cells[1][1]) != kb(size):
        problems.append("%s: %d rows of %d bytes, index %r" % (area, rows, size, cells))
rows = sum(a[0] for a in page.areas.values())
size = sum(a[1] for a in page.areas.values())
m = re.match(r"([0-9,]+) files in ([0-9,]+) areas, ([0-9,]+) KB", page.totals)
if not m or number(m[1]) != rows or number(m[2]) != len(page.areas) or number(m[3]) != kb(size):
    problems.append("board: %d rows of %d bytes, shows %r" % (rows, size, page.totals))
print("\n".join(problems) if problems else "ok")
)py";

// Pages as a browser sees them: the DOM after the page's own script ran, serialized.
class HtmlPageBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kChromium)) GTEST_SKIP() << "no browser at " << kChromium;
  }

  std::string rendered(const std::string& page) {
    const std::filesystem::path file = dir.path() / "page.html";
    write_file(file, page);
    if (const char* keep = std::getenv("TOVASK_DEMO_PAGE")) write_file(keep, page);
    const std::filesystem::path dom = dir.path() / "dom.html";
    // The browser's own messages go to standard error; the DOM alone to the file.
    const std::string command = std::string(kChromium) +
                                " --headless --no-sandbox --disable-gpu --user-data-dir=" +
                                (dir.path() / "profile").string() + " --dump-dom file://" +
                                file.string() + " >" + dom.string() + " 2>/dev/null";
    const ProcessResult result = run_process(
        {"/bin/sh", "-c", command}, {"HOME=" + dir.str(), "PATH=/usr/bin:/bin", "LANG=C.UTF-8"},
        dir.path(), std::chrono::seconds(90));
    EXPECT_EQ(result.exit_status, 0) << result.output;
    return read_file(dom);
  }

  // kCountJudge's verdict on the DOM.
  std::string counts_judged(const std::string& dom) {
    write_file(dir.path() / "counted.html", dom);
    return run_process(
               {"/usr/bin/python3", "-c", kCountJudge, (dir.path() / "counted.html").string()},
               {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"}, dir.path())
        .output;
  }

  TempDir dir;
};

TEST_F(HtmlPageBrowser, ShowsTheBoardItsIndexAndItsEntries) {
  const std::string dom = rendered(page_of(demo_board(), demo_summary()));
  ASSERT_TRUE(contains(dom, "</html>")) << dom;

  // The script ran: it copies the heading into the title and adds the filter.
  EXPECT_TRUE(contains(dom, "<title>Demo Board</title>")) << dom;
  EXPECT_TRUE(contains(dom, "<input type=\"search\" class=\"filter\"")) << dom;

  // The header: the counts of the rows shown (not the classic ones, which see 4 files of 303,950
  // bytes in column 21), KB = bytes / 1000.
  EXPECT_TRUE(contains(dom, "<h1>Demo Board</h1>"));
  EXPECT_TRUE(contains(dom, "<time datetime=\"2026-03-18T09:05:00+01:00\">Mar-18-2026</time>"));
  EXPECT_TRUE(contains(dom,
                       "<span class=\"count\">7</span> files in <span class=\"count\">3"
                       "</span> areas, <span class=\"count\">734,318</span> KB"))
      << dom;

  // The index links every area to its section.
  for (const char* number : {"1", "7", "12"}) {
    SCOPED_TRACE(number);
    EXPECT_EQ(count_of(dom, std::string("<a href=\"#area-") + number + "\">"), 1u);
    EXPECT_EQ(count_of(dom, std::string("<section class=\"area\" id=\"area-") + number + "\">"),
              1u);
  }
  EXPECT_TRUE(contains(dom, "<a href=\"#area-1\">Café Utilities</a>"));
  EXPECT_TRUE(contains(dom, "<a href=\"#area-7\">Games &lt;&amp;&gt;</a>"));
  EXPECT_TRUE(contains(dom,
                       "<td class=\"count\">6</td><td class=\"count\" data-bytes=\"734307150\">"
                       "734,307</td><td class=\"date\"><time datetime=\"2024-01-31\">2024-01-31"
                       "</time></td>"))
      << dom;
  // Area 7's one entry has no digit in column 21: the classic count is 0.
  EXPECT_TRUE(contains(dom, "<p class=\"area-totals\">1 files, 11 KB<a href=\"#top\">"));
  EXPECT_TRUE(contains(dom, "<p class=\"area-totals\">0 files, 0 KB<a href=\"#top\">"));

  // One row an entry, with its anchor, bytes and fields; continuation lines join the
  // description.
  EXPECT_EQ(count_of(dom, "<tr class=\"entry\""), 7u);
  EXPECT_TRUE(contains(dom,
                       "<tr class=\"entry\" id=\"f1-PKZ204G.EXE\" data-bytes=\"202574\">"
                       "<td>PKZ204G.EXE</td><td data-bytes=\"202574\">202,574</td>"
                       "<td><time datetime=\"1993-02-01\">02-01-93</time></td>"
                       "<td>PKZIP 2.04g,• the archiver♀ ♥►↑<br>the second line of its "
                       "description</td></tr>"))
      << dom;
  EXPECT_TRUE(contains(dom, "<td data-bytes=\"734003200\">734003200</td>"));
  EXPECT_TRUE(contains(dom,
                       "<tr class=\"entry\" id=\"f1-README.TXT\"><td>README.TXT</td><td></td>"
                       "<td></td><td></td></tr>"));
  EXPECT_TRUE(contains(dom,
                       "<td data-bytes=\"11258\">11258 Bytes</td><td><time "
                       "datetime=\"2010-12-15\">12/15/2010 06:34 PM</time></td>"
                       "<td>2all v1.00<br>The premise"));

  // Text lines keep their place, box drawing and shading intact, colours as spans, the other
  // escape sequences gone, and an ESC that starts none shown as the screen shows it.
  EXPECT_TRUE(contains(dom,
                       "╔══════════════════════════╗\n║ Utilities of the week    ║\n"
                       "╚══════════════════════════╝"))
      << dom;
  EXPECT_TRUE(contains(dom, "<span class=\"a f9 b0\">Hot</span> uploads ░▒▓█ ←♫")) << dom;
  EXPECT_FALSE(contains(dom, "\x1B"));
  EXPECT_FALSE(contains(dom, "[1;31m"));
  EXPECT_FALSE(contains(dom, "[2J"));
  EXPECT_TRUE(contains(dom,
                       "</table>\n<pre class=\"text\">Uploaded this week:</pre>\n"
                       "<table class=\"files\">"))
      << dom;
  EXPECT_EQ(counts_judged(dom), "ok\n");
}

TEST_F(HtmlPageBrowser, RunsNoScriptFromTheFiles) {
  const std::string dom = rendered(page_of(demo_board(), demo_summary()));
  ASSERT_TRUE(contains(dom, "</html>")) << dom;
  EXPECT_FALSE(contains(dom, "pwned</title>")) << dom;
  EXPECT_FALSE(contains(dom, "data-pwned=")) << dom;
  EXPECT_FALSE(contains(dom, "<img")) << dom;
  EXPECT_EQ(count_of(dom, "<script>"), 1u);  // the page's own
  // The descriptions show as the text they are.
  EXPECT_TRUE(contains(dom,
                       "<td>&lt;script&gt;document.body.setAttribute('data-pwned','1')"
                       "&lt;/script&gt;</td></tr>"))
      << dom;
  EXPECT_TRUE(contains(dom,
                       "<td>&lt;img src=x onerror=\"document.title='pwned'\"&gt; &amp; co"
                       "</td></tr>"))
      << dom;
}

// Read from the DOM the browser made, by Python's own HTML parser: every element id once, the
// names of the new entries' section in its order (and where each leads), and whether each of
// its links reaches an element: a row that names the same file, or an area's section.
constexpr const char* kNewsJudge = R"py(
import sys, html.parser
class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.ids, self.rows, self.stack, self.links, self.section = {}, {}, [], [], 0
        self.row = self.cell = self.text = None
    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "section" and attrs.get("id") == "new": self.section = 1
        elif tag == "section" and self.section: self.section += 1
        if "id" in attrs:
            self.ids[attrs["id"]] = self.ids.get(attrs["id"], 0) + 1
            if tag == "tr": self.row, self.cell = attrs["id"], 0
        if tag == "td" and self.row is not None:
            self.cell += 1
            if self.cell == 1: self.text = ""
        if tag == "a" and self.section and attrs.get("href", "").startswith("#"):
            self.links.append([attrs["href"][1:], ""])
    def handle_endtag(self, tag):
        if tag == "section" and self.section: self.section -= 1
        if tag == "td" and self.row is not None and self.cell == 1:
            self.rows[self.row] = self.text
        if tag == "tr": self.row = None
    def handle_data(self, data):
        if self.text is not None and self.row is not None and self.cell == 1: self.text += data
        if self.section and self.links and self.links[-1][1] == "": self.links[-1][1] = data
page = Page()
page.feed(open(sys.argv[1], encoding="utf-8").read())
problems = ["id %s %d times" % (i, n) for i, n in page.ids.items() if n > 1]
names = []
for target, text in page.links:
    if target.startswith("area-"):
        if target not in page.ids: problems.append("no area %s" % target)
        continue
    names.append("%s>%s" % (text, target))
    if target not in page.rows: problems.append("no row %s" % target)
    elif not page.rows[target].startswith(text): problems.append(
        "%s leads to %r" % (text, page.rows[target]))
print("\n".join(problems + names))
)py";

TEST_F(HtmlPageBrowser, MarksTheNewEntriesAndListsThemOnTop) {
  std::vector<FedArea> areas = demo_board();
  areas.push_back({{20, "Twice", 0, "C:\\FILES\\TWICE"},
                   crlf({entry("A.ZIP", "10", "The first"), entry("PKZ204G.EXE", "5", "Again"),
                         entry("A.ZIP", "10", "The second")})});
  NewsByName news({{"1/PKZ204G.EXE", new_on(17)},
                   {"1/EVIL.TXT", new_on(18)},
                   {"1/BIG.ISO", EntryNews{CalendarDate{2026, 3, 1}, false}},
                   {"7/2all.zip", new_on(16)},
                   {"20/A.ZIP", new_on(18)}});
  BoardSummary summary = demo_summary();
  summary.new_since = CalendarDate{2026, 3, 11};
  const std::string dom = rendered(page_with_news(areas, summary, news));
  ASSERT_TRUE(contains(dom, "</html>")) << dom;

  // The badges: one in the row of each new entry.
  EXPECT_EQ(count_of(dom, "<span class=\"new\">new</span>"), 5u) << dom;
  EXPECT_TRUE(contains(dom,
                       "<tr class=\"entry\" id=\"f1-PKZ204G.EXE\" data-bytes=\"202574\"><td>"
                       "PKZ204G.EXE<span class=\"new\">new</span></td><td data-bytes=\"202574\">"))
      << dom;
  EXPECT_TRUE(contains(dom,
                       "<tr class=\"entry\" id=\"f1-BIG.ISO\" data-bytes=\"734003200\"><td>"
                       "BIG.ISO</td>"));
  EXPECT_FALSE(contains(dom, "data-pwned="));

  // The section, with each new entry in board order, its fields and its area.
  EXPECT_TRUE(contains(dom,
                       "<section class=\"news\" id=\"new\">\n<h2>New since <time "
                       "datetime=\"2026-03-11\">Mar-11-2026</time></h2>\n"
                       "<p class=\"area-totals\">5 new files</p>"))
      << dom;
  EXPECT_TRUE(
      contains(dom,
               "<tr><td><a href=\"#f1-PKZ204G.EXE\">PKZ204G.EXE</a></td>"
               "<td data-bytes=\"202574\">202,574</td>"
               "<td><time datetime=\"1993-02-01\">02-01-93</time></td>"
               "<td>PKZIP 2.04g,• the archiver♀ ♥►↑<br>the second line of its description</td>"
               "<td><a href=\"#area-1\">Café Utilities</a></td></tr>"))
      << dom;
  EXPECT_TRUE(contains(dom,
                       "<td>2all v1.00<br>The premise behind this program is simple,</td>"
                       "<td><a href=\"#area-7\">Games &lt;&amp;&gt;</a></td></tr>"));
  EXPECT_TRUE(contains(dom,
                       "<td>&lt;script&gt;document.body.setAttribute('data-pwned','1')"
                       "&lt;/script&gt;</td><td><a href=\"#area-1\">"));

  // Every link of the section reaches its entry, and the ids are unique.
  write_file(dir.path() / "dom.html", dom);
  const ProcessResult judged =
      run_process({"/usr/bin/python3", "-c", kNewsJudge, (dir.path() / "dom.html").string()},
                  {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"}, dir.path());
  EXPECT_EQ(judged.output,
            "PKZ204G.EXE>f1-PKZ204G.EXE\nEVIL.TXT>f1-EVIL.TXT\n2all.zip>f7-2all.zip\n"
            "A.ZIP>f20-A.ZIP\nA.ZIP>f20-A.ZIP-2\n");

  // Nothing new: the section says so.
  NewsByName none({});
  const std::string quiet = rendered(page_with_news(areas, summary, none));
  EXPECT_TRUE(contains(quiet,
                       "</time></h2>\n<p class=\"area-totals\">No new files.</p>\n"
                       "</section>"))
      << quiet;
  EXPECT_EQ(count_of(quiet, "<span class=\"new\">"), 0u);
}

// The real files, every one an area: the browser finds a row for every entry the reading
// finds, a section for every area, and counts that are those of the rows.
TEST_F(HtmlPageBrowser, ShowsEveryEntryOfTheRealFiles) {
  if (!std::filesystem::is_directory(kCorpus)) GTEST_SKIP() << "no corpus at " << kCorpus;
  std::vector<std::filesystem::path> files;
  for (const auto& item : std::filesystem::directory_iterator(kCorpus)) {
    if (item.path().extension() == ".BBS") files.push_back(item.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<FedArea> areas;
  std::size_t entries = 0;
  ModernFileReader reader(kRunYear, [&](const ModernLine& line) {
    if (line.kind == ModernKind::entry) ++entries;
  });
  for (const auto& file : files) {
    areas.push_back({{static_cast<int>(areas.size()) + 1, file.filename().string(), 0, "C:\\"},
                     read_file(file)});
    TextReader lines(std::make_unique<MemoryInput>(areas.back().files_bbs));
    reader.start_file();
    for (std::string line; lines.read_text_line(line);) reader.line(line);
    reader.end_file();
  }
  const std::string dom = rendered(page_of(areas, demo_summary()));
  ASSERT_TRUE(contains(dom, "</html>")) << dom.substr(0, 2000);
  EXPECT_EQ(count_of(dom, "<tr class=\"entry\""), entries);
  EXPECT_EQ(count_of(dom, "<section class=\"area\""), files.size());
  EXPECT_EQ(count_of(dom, "</section>"), files.size());
  EXPECT_EQ(counts_judged(dom), "ok\n");
}

}  // namespace
}  // namespace tovask::testing
