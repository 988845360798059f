// What is new, as runs on successive days tell it: the state they keep and the new-files list.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/board_check.h"
#include "run/tool_options.h"
#include "run/tovask_main.h"
#include "support/board.h"
#include "support/process.h"
#include "support/snapshot.h"
#include "support/text.h"

namespace tovask::testing {
namespace {

// The literal brings a blank of its own, so the title is expected after blanks(25) and one more.
// The same text heads each area's section in the plain layout and stands once at the top of the
// printer layout's page.
const std::string kTitle = blanks(25) + " BBS Files Listing - New Files";

// Month, year and time are fixed to match the clock that run_on sets; change the two together. The
// day goes in unpadded, so this fits the two-digit days used here (18 gives "Mar-18-1988    9:05
// AM").
std::string date_line(int day) { return "Mar-" + std::to_string(day) + "-1988    9:05 AM"; }

// One night's run on a board that outlives it: the files a call leaves, the state among them, are
// what the next call finds. Calls on one board must therefore go in date order. Returns the run's
// exit status.
int run_on(Board& board, int day, std::vector<std::string> words) {
  board.clock.set_text(DateTime{1988, 3, day, 9, 5, 0});
  words.push_back("/d-1");
  return run_main(read_tool_options(words), board.platform);
}

// Three areas of entries dated well before the first run.
void write_board(Board& board, bool printer) {
  // An area's number in the lists is its place here, and the state's first column is expected to
  // hold the path in capitals as declared, though the folders below are written in small letters.
  board.write_areas({{0, "General", "AREA1"}, {0, "Utilities", "AREA2"}, {0, "Games", "AREA3"}});
  // The heading line and the continuation line are there to show that neither is taken for an
  // entry: the news never lists them by themselves, and the second day's rewrite repeats them
  // unchanged.
  board.write("area1/FILES.BBS",
              crlf({" General files", entry("ALPHA.ZIP", "1,234", "Alpha"), "   | continued"}));
  board.write("area2/FILES.BBS",
              crlf({entry("UTIL.ZIP", "5,000", "A utility"), entry("TOOL.ZIP", "700", "A tool")}));
  board.write("area3/FILES.BBS", crlf({entry("GAMMA.ZIP", "500", "Gamma")}));
  // The one test that asks for this file also runs with /f; the others go without both and get the
  // layout with a blank line above each title.
  if (printer) board.write("FILES.BBS", "");
}

// The next day: three entries added to two areas, one size changed.
void add_uploads(Board& board) {
  // Each file is rewritten whole, so what is to count as old has to be repeated with the same name
  // and size. NEW1 carries a date of 1980 on purpose: once a state exists, an entry is new because
  // the state lacks it, whatever its own date says.
  board.write("area1/FILES.BBS",
              crlf({" General files", entry("ALPHA.ZIP", "1,234", "Alpha"), "   | continued",
                    entry("NEW1.ZIP", "10,000", "First upload", "01-01-80"), "   | its second line",
                    entry("NEW2.ZIP", "2,000", "Second upload")}));
  // UTIL.ZIP goes from 5,000 to 5,100 bytes, which makes it new again; TOOL.ZIP is the control
  // that stays. With NEW1, NEW2 and NEW3 the new bytes come to 10,000 + 2,000 + 5,100 + 300 =
  // 17,400.
  board.write("area2/FILES.BBS", crlf({entry("UTIL.ZIP", "5,100", "A utility, again"),
                                       entry("TOOL.ZIP", "700", "A tool")}));
  board.write("area3/FILES.BBS",
              crlf({entry("GAMMA.ZIP", "500", "Gamma"), entry("NEW3.ZIP", "300", "Third")}));
}

// The state is named so that tests can read it back; without --state it would go to
// tovask-state.tsv. kEvery below names the same two files, so a run with either list carries on
// from the other's state.
const std::vector<std::string> kNews = {"--new-files", "news.txt", "--state", "state.tsv"};
// Every what's-new output.
const std::vector<std::string> kEvery = {
    "--new-files", "news.txt", "--state",    "state.tsv",  "--atom",
    "news.atom",   "--html",   "files.html", "--site-url", "https://bbs.example/files/"};

constexpr const char* kPython = "/usr/bin/python3";

// The feed as Debian's feed parser reads it: "bozo" when it is not well-formed Atom, then the
// id and title of each entry, a line each.
std::string parsed_feed(const Board& board) {
  // The path travels as an argument, not inside the script, so it needs no quoting. The UTF-8
  // locale lets print write titles that are not ASCII. A failed exit status is recorded but does
  // not stop the caller, which still gets the output to compare.
  const ProcessResult parsed =
      run_process({kPython, "-c",
                   "import sys, feedparser\n"
                   "d = feedparser.parse(open(sys.argv[1], 'rb').read())\n"
                   "print('bozo' if d.bozo or d.version != 'atom10' else 'atom')\n"
                   "for e in d.entries: print(e.id, '|', e.title)\n",
                   (board.dir.path() / "news.atom").string()},
                  {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"}, board.dir.path());
  EXPECT_EQ(parsed.exit_status, 0) << parsed.output;
  return parsed.output;
}

// feedparser is no part of Python's standard library, so the import is tried in a process of its
// own; where it fails, the tests drop the parser's checks and keep the plain text ones.
bool has_feed_parser() {
  return run_process({kPython, "-c", "import feedparser"}, {"PATH=/usr/bin:/bin"},
                     TOVASK_SOURCE_DIR)
             .exit_status == 0;
}

// The search resumes one byte after each match, so overlapping matches count: "aa" is found twice
// in "aaa". The parts counted here cannot overlap themselves.
std::size_t count(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

TEST(NewsRun, TheNextDayListsExactlyTheUploadsAndTenDaysOnNothing) {
  Board board;
  write_board(board, false);
  // The first run has no state to compare with. Its window is the default seven days, 18 - 7 = 11,
  // and the board's entries are dated before that, so the list is empty but still written.
  ASSERT_EQ(run_on(board, 18, kNews), 0) << board.screen.screen_text();
  EXPECT_EQ(board.read("news.txt"),
            crlf({" ", kTitle, date_line(18), " ", "No new files since Mar-11-1988"}));
  const std::string first_state = board.read("state.tsv");
  EXPECT_TRUE(first_state.starts_with("area\tname\tsize\tfirst_seen\tlast_seen\n"));
  // On a first run, first_seen comes from the entry's own date, not from the day of the run;
  // last_seen is the day of the run. The size keeps its comma as the listing spells it.
  EXPECT_NE(first_state.find("AREA1\tALPHA.ZIP\t1,234\t1988-03-01\t1988-03-18\n"),
            std::string::npos)
      << first_state;

  add_uploads(board);
  ASSERT_EQ(run_on(board, 19, kEvery), 0) << board.screen.screen_text();
  // Only the new entries are copied out of each area, a continuation line staying with its entry.
  // ALPHA.ZIP, TOOL.ZIP, GAMMA.ZIP and the heading line must be absent, hence the comparison of
  // the whole file.
  EXPECT_EQ(board.read("news.txt"), crlf({" ",
                                          kTitle,
                                          "Area  1) General",
                                          date_line(19),
                                          entry("NEW1.ZIP", "10,000", "First upload", "01-01-80"),
                                          "   | its second line",
                                          entry("NEW2.ZIP", "2,000", "Second upload"),
                                          " ",
                                          kTitle,
                                          "Area  2) Utilities",
                                          date_line(19),
                                          entry("UTIL.ZIP", "5,100", "A utility, again"),
                                          " ",
                                          kTitle,
                                          "Area  3) Games",
                                          date_line(19),
                                          entry("NEW3.ZIP", "300", "Third"),
                                          " ",
                                          "New files since Mar-12-1988:",
                                          " ",
                                          "Area  1) General: 2 new files, 12,000 bytes",
                                          "Area  2) Utilities: 1 new file, 5,100 bytes",
                                          "Area  3) Games: 1 new file, 300 bytes",
                                          " ",
                                          "4 new files in 3 areas, 17,400 bytes"}));
  const std::string state = board.read("state.tsv");
  // A changed size starts a new first_seen, the 19th, while the untouched TOOL.ZIP keeps the 1st
  // and only its last_seen moves on.
  EXPECT_NE(state.find("AREA2\tUTIL.ZIP\t5,100\t1988-03-19\t1988-03-19\n"), std::string::npos);
  EXPECT_NE(state.find("AREA2\tTOOL.ZIP\t700\t1988-03-01\t1988-03-19\n"), std::string::npos);
  // The same four in the feed and marked in the page.
  const std::string feed = board.read("news.atom");
  EXPECT_EQ(count(feed, "<entry>"), 4u) << feed;
  for (const char* name : {"NEW1.ZIP", "NEW2.ZIP", "NEW3.ZIP", "UTIL.ZIP"}) {
    EXPECT_NE(feed.find(name), std::string::npos) << name;
  }
  EXPECT_EQ(feed.find("ALPHA.ZIP"), std::string::npos);
  const std::string page = board.read("files.html");
  // The quote is left open because only the day matters here; a time may follow it in the
  // attribute.
  EXPECT_NE(page.find("<h2>New since <time datetime=\"1988-03-12"), std::string::npos);
  EXPECT_EQ(count(page, "<span class=new>new</span>"), 4u);
  const bool judged = has_feed_parser();
  // Kept for the next day's comparison, which is why the parser is looked for once and the answer
  // reused.
  const std::string parsed = judged ? parsed_feed(board) : std::string();
  if (judged) {
    EXPECT_TRUE(parsed.starts_with("atom\n")) << parsed;
    // The script prints one bar for each entry, between id and title, so the bars count the
    // entries.
    EXPECT_EQ(count(parsed, "|"), 4u) << parsed;
  }
  // A day later nothing changed: the same entries, under the same ids, in the same order.
  ASSERT_EQ(run_on(board, 20, kEvery), 0) << board.screen.screen_text();
  // New means first seen within the window, not since the last run: on the 20th the window opens
  // on the 13th, and the 19th is still inside it.
  EXPECT_EQ(count(board.read("news.atom"), "<entry>"), 4u);
  if (judged) {
    EXPECT_EQ(parsed_feed(board), parsed);
  }

  // Seven days spelt out give the same window as the default: 28 - 7 = 21. The uploads of the 19th
  // now fall outside it, and both list and feed must be written anew without them.
  std::vector<std::string> week = kEvery;
  week.insert(week.end(), {"--new-days", "7"});
  ASSERT_EQ(run_on(board, 28, week), 0) << board.screen.screen_text();
  EXPECT_EQ(board.read("news.txt"),
            crlf({" ", kTitle, date_line(28), " ", "No new files since Mar-21-1988"}));
  EXPECT_EQ(count(board.read("news.atom"), "<entry>"), 0u);
  if (judged) {
    // A feed with no entries must still be well-formed Atom, so the first line is all that is
    // left.
    EXPECT_EQ(parsed_feed(board), "atom\n");
  }
  // First seen stays as it was.
  EXPECT_NE(board.read("state.tsv").find("AREA2\tUTIL.ZIP\t5,100\t1988-03-19\t1988-03-28\n"),
            std::string::npos);
}

// Uploads are moved into their proper area: a moved entry is not new again, unless its size
// changed on the way.
TEST(NewsRun, AnEntryMovedToAnotherAreaIsNotNewAgain) {
  Board board;
  write_board(board, false);
  ASSERT_EQ(run_on(board, 18, kNews), 0) << board.screen.screen_text();
  // GAMMA.ZIP arrives from area 3 with the same size and another description: name and size
  // identify a moved entry, the description does not.
  board.write("area1/FILES.BBS",
              crlf({" General files", entry("ALPHA.ZIP", "1,234", "Alpha"), "   | continued",
                    entry("GAMMA.ZIP", "500", "Gamma, moved here")}));
  board.write("area2/FILES.BBS", crlf({entry("UTIL.ZIP", "5,000", "A utility")}));
  // TOOL.ZIP moves too, but from 700 to 800 bytes, so it counts as a new file in its new area.
  board.write("area3/FILES.BBS", crlf({entry("TOOL.ZIP", "800", "A tool, larger")}));
  ASSERT_EQ(run_on(board, 19, kNews), 0) << board.screen.screen_text();
  EXPECT_EQ(
      board.read("news.txt"),
      crlf({" ", kTitle, "Area  3) Games", date_line(19),
            entry("TOOL.ZIP", "800", "A tool, larger"), " ", "New files since Mar-12-1988:", " ",
            "Area  3) Games: 1 new file, 800 bytes", " ", "1 new file in 1 area, 800 bytes"}));
  const std::string state = board.read("state.tsv");
  // The row now stands under the new area with its old first_seen carried along, which is what
  // keeps it out of the news.
  EXPECT_NE(state.find("AREA1\tGAMMA.ZIP\t500\t1988-03-01\t1988-03-19\n"), std::string::npos)
      << state;
  EXPECT_NE(state.find("AREA3\tTOOL.ZIP\t800\t1988-03-19\t1988-03-19\n"), std::string::npos)
      << state;
}

TEST(NewsRun, PrinterLayoutKeepsTheListingsPagesAndShortAreasShareAPage) {
  Board board;
  write_board(board, true);
  ASSERT_EQ(run_on(board, 18, {"--new-files", "news.txt", "/f"}), 0);
  // Unlike the plain layout, this one has no blank line before the title.
  EXPECT_EQ(board.read("news.txt"),
            crlf({kTitle, date_line(18), " ", "No new files since Mar-11-1988"}));
  // --state was not given: the state is kept in the current directory.
  EXPECT_TRUE(board.exists("tovask-state.tsv"));
  add_uploads(board);
  // With --new-days 0 the window opens on the day of the run itself, 19 - 0 = 19, and that day
  // counts: entries first seen today are listed.
  ASSERT_EQ(run_on(board, 19, {"--new-files", "news.txt", "--new-days", "0", "/f"}), 0);
  // Title, page number and date come once; the later areas follow on the same page under their
  // bare headings. The area line is 16 + 53 + 7 = 76 columns wide.
  EXPECT_EQ(board.read("news.txt"), crlf({kTitle,
                                          "Area  1) General" + blanks(53) + "Page  1",
                                          date_line(19),
                                          entry("NEW1.ZIP", "10,000", "First upload", "01-01-80"),
                                          "   | its second line",
                                          entry("NEW2.ZIP", "2,000", "Second upload"),
                                          " ",
                                          "Area  2) Utilities",
                                          " ",
                                          entry("UTIL.ZIP", "5,100", "A utility, again"),
                                          " ",
                                          "Area  3) Games",
                                          " ",
                                          entry("NEW3.ZIP", "300", "Third"),
                                          " ",
                                          "New files since Mar-19-1988:",
                                          " ",
                                          "Area  1) General: 2 new files, 12,000 bytes",
                                          "Area  2) Utilities: 1 new file, 5,100 bytes",
                                          "Area  3) Games: 1 new file, 300 bytes",
                                          " ",
                                          "4 new files in 3 areas, 17,400 bytes"}));
}

TEST(NewsRun, AFirstRunShowsOnlyEntriesWhoseOwnDateIsInTheWindow) {
  Board board;
  board.write_areas({{0, "General", "AREA1"}, {0, "Old", "AREA2"}});
  // One entry for each side of the window from the 11th to the 18th: the 15th is inside, the 10th
  // a day too early, December after today, and the last has no date at all.
  board.write("area1/FILES.BBS", crlf({entry("RECENT.ZIP", "100", "Recent", "03-15-88"),
                                       entry("OLD.ZIP", "100", "Old", "03-10-88"),
                                       entry("FUTURE.ZIP", "100", "Dated after today", "12-01-88"),
                                       "UNDATED.ZIP      100  No date here"}));
  board.write("area2/FILES.BBS", crlf({entry("ANCIENT.ZIP", "1", "Ancient", "01-01-80")}));
  ASSERT_EQ(run_on(board, 18, kNews), 0);
  EXPECT_EQ(board.read("news.txt"),
            crlf({" ", kTitle, "Area  1) General", date_line(18),
                  entry("RECENT.ZIP", "100", "Recent", "03-15-88"), " ",
                  "New files since Mar-11-1988:", " ", "Area  1) General: 1 new file, 100 bytes",
                  " ", "1 new file in 1 area, 100 bytes"}));
  const std::string state = board.read("state.tsv");
  // A date after the run's day is not accepted as first seen, so the field holds "-", the same
  // mark an undated entry gets.
  EXPECT_NE(state.find("AREA1\tFUTURE.ZIP\t100\t-\t1988-03-18\n"), std::string::npos) << state;
  // The size is empty although the line shows 100: without a date after it, the number is not
  // taken as a size.
  EXPECT_NE(state.find("AREA1\tUNDATED.ZIP\t\t-\t1988-03-18\n"), std::string::npos) << state;
}

TEST(NewsRun, ACorruptStateStopsTheRunWithItsLineAndChangesNothing) {
  Board board;
  write_board(board, false);
  board.write("state.tsv",
              "area\tname\tsize\tfirst_seen\tlast_seen\n"
              "AREA1\tALPHA.ZIP\t1,234\t1988-03-01\t1988-03-18\n"
              "AREA1\tBETA.ZIP\t1\t1988-03-01\n");
  // An older listing must survive the failed run too; the snapshot, taken after this, covers it
  // along with the broken state.
  board.write("FILELIST.LST", "yesterday's listing\r\n");
  const Snapshot before = snapshot(board.dir.path());
  EXPECT_EQ(run_on(board, 19, kNews), 5);
  EXPECT_EQ(snapshot(board.dir.path()), before);
  EXPECT_NE(board.screen.screen_text().find(
                "*** ERROR 5: The state file does not read at line 3: 4 fields where 5"),
            std::string::npos)
      << board.screen.screen_text();

  // --check tells the same, and the health of a good state.
  FakeShell shell;
  BoardCheck check = check_board(
      "", board.files, shell,
      SideOutputPaths{{{FileRole::new_files_list, "news.txt"}, {FileRole::state, "state.tsv"}}});
  EXPECT_EQ(check.exit_status, 5);
  ASSERT_FALSE(check.findings.empty());
  // rfind from position 0 tests for a prefix, leaving the rest of the line open. The state's
  // finding is expected first, and the ASSERT above keeps the index valid.
  EXPECT_EQ(check.findings[0].line.rfind("State file: ERROR 5: The state file does not read at "
                                         "line 3: 4 fields where 5 belong",
                                         0),
            0u)
      << check.findings[0].line;

  // Three rows, one with "-" for first_seen: that one is counted as seen before tracking began and
  // left out when the oldest date, 1988-02-11, is picked.
  board.write("state.tsv",
              "area\tname\tsize\tfirst_seen\tlast_seen\n"
              "AREA1\tALPHA.ZIP\t1,234\t1988-03-01\t1988-03-18\n"
              "AREA1\tBETA.ZIP\t1\t1988-02-11\t1988-03-18\n"
              "AREA1\tGAMMA.ZIP\t1\t-\t1988-03-18\n");
  check = check_board("", board.files, shell, SideOutputPaths{{{FileRole::state, "state.tsv"}}});
  EXPECT_EQ(check.exit_status, 0);
  ASSERT_FALSE(check.findings.empty());
  EXPECT_EQ(check.findings[0].line,
            "State file: NOTE: Readable: 3 entries (1 seen before tracking began), the oldest "
            "first seen 1988-02-11: state.tsv");
  board.write("state.tsv", "");
  std::filesystem::remove(board.dir.path() / "state.tsv");
  // No state path is passed, yet asking for a new-files list is enough to have the state checked.
  // A missing one is a NOTE, since a first run begins without it.
  check = check_board("", board.files, shell,
                      SideOutputPaths{{{FileRole::new_files_list, "news.txt"}}});
  ASSERT_FALSE(check.findings.empty());
  EXPECT_EQ(check.findings[0].line.rfind("State file: NOTE: Missing: a run starts one", 0), 0u)
      << check.findings[0].line;
}

TEST(NewsRun, TheStateAndTheListCannotOverwriteAnotherFileOfTheRun) {
  Board board;
  write_board(board, false);
  const Snapshot before = snapshot(board.dir.path());
  // The clashes in turn: a report of the run, the listing itself, two side outputs sharing a name,
  // and an area's input file. The elements spell out their type because the loop cannot deduce it
  // from nested braces.
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"--new-files", "SUMMARY.RPT"},
        std::vector<std::string>{"--new-files", "news.txt", "--state", "FILELIST.LST"},
        std::vector<std::string>{"--html", "same.txt", "--new-files", "same.txt"},
        std::vector<std::string>{"--state", "area1/FILES.BBS"}}) {
    EXPECT_EQ(run_on(board, 18, words), 58) << words[1];
    // Nothing at all may be written before the refusal, which also lets the four cases share one
    // board.
    EXPECT_EQ(snapshot(board.dir.path()), before) << words[1];
  }
}

}  // namespace
}  // namespace tovask::testing
