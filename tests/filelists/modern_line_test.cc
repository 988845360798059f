/*
 * Checks how file-list lines are sorted into entries, continuations and plain text, and what
 * becomes an entry's name, size, date and description. Tests of ModernLineReader hand it single
 * lines; read_all sends whole byte strings through TextReader and ModernFileReader and returns the
 * lines with their views moved onto copies. A line's kind can depend on the lines before it, so
 * lines go in file order, with start_file() and end_file() around each file. The corpus tests take
 * the read_all path over real files and are skipped where their directory is absent.
 */
#include "filelists/modern_line.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "filelists/entry_line.h"
#include "support/corpus.h"
#include "support/memory_input.h"
#include "support/temp_dir.h"
#include "system/text_file.h"

namespace tovask::testing {
namespace {

// Fixed rather than taken from the clock, since the century of a two-digit year depends on it:
// with 2026, "93" is read as 1993 and "03" as 2003.
constexpr int kRunYear = 2026;
const std::filesystem::path kCorpus = corpus_directory();

// Every line of `bytes` as the modern reading sees it, fed as the listing copies them.
std::vector<ModernLine> read_all(const std::string& bytes, std::deque<std::string>& storage,
                                 int run_year = kRunYear) {
  // The caller must keep `storage` as long as the returned lines, whose text views point into its
  // strings.
  std::vector<ModernLine> lines;
  ModernFileReader reader(run_year, [&](const ModernLine& line) {
    // The views die with the call: keep a copy of each line (a deque does not move them) and
    // point into it.
    storage.emplace_back(line.line);
    ModernLine kept = line;
    const std::string& copy = storage.back();
    // Gives the same stretch of the copy by its distance from the start of the line: in "A.ZIP
    // one" the description begins at 7 and is 3 long, so it becomes substr(7, 3) of the copy. A
    // part must lie within `line.line` for the subtraction to mean anything; an empty part is
    // answered first, as its pointer need not belong to the line.
    const auto rebase = [&](std::string_view part) {
      return part.empty()
                 ? std::string_view{}
                 : std::string_view(copy).substr(
                       static_cast<std::size_t>(part.data() - line.line.data()), part.size());
    };
    kept.line = copy;
    kept.name = rebase(line.name);
    kept.size_text = rebase(line.size_text);
    kept.date_text = rebase(line.date_text);
    kept.description = rebase(line.description);
    lines.push_back(kept);
  });
  TextReader text(std::make_unique<MemoryInput>(bytes, 61));
  // The result is returned only after end_file(), so that a line handed over as late as that call
  // is in it. A file that ends inside a long line, without CR or LF, is one of the cases tested
  // below.
  reader.start_file();
  std::string line;
  while (text.read_text_line(line)) reader.line(line);
  reader.end_file();
  return lines;
}

// The result is a plain pointer, so the tests wrap it in std::string: two const char* given to
// EXPECT_EQ would be compared by address.
const char* kind_name(ModernKind kind) {
  switch (kind) {
    case ModernKind::entry:
      return "entry";
    case ModernKind::continuation:
      return "continuation";
    case ModernKind::text:
      return "text";
  }
  return "?";
}

TEST(ModernLineReader, ReadsTheFieldsOfAnEntry) {
  // The text fields hold what stands in the line, the optional ones what was made of it: "11258
  // Bytes" keeps its unit in size_text while size is 11258.
  struct Case {
    std::string line;
    std::string name;
    std::string size_text;
    // 18446744073709551615 is the largest value 64 bits hold. The case one above it must leave
    // this nullopt and not wrap to 0.
    std::optional<std::uint64_t> size;
    std::string date_text;
    std::optional<CalendarDate> date;
    std::string description;
  };
  // Whether digits are a size depends on what surrounds them. "512" at the end of the line and
  // "1234" before a date count, and so does a number grouped by commas in threes, as in MAX.NUM,
  // even before a word; "8086" before a word does not, nor "1,2345". A number refused as a size
  // ends the fields there: in HUGE.NUM the date behind it is description too. Among the dates, 102
  // gives 1900 + 102 = 2002 and 199 gives 2099.
  const std::vector<Case> cases = {
      {"3DROTATE.ARC 4,318 03/04/93 | 3D figures dance", "3DROTATE.ARC", "4,318", 4318, "03/04/93",
       CalendarDate{1993, 3, 4}, "| 3D figures dance"},
      {"BIG.ISO      734003200  2024-01-31  An image", "BIG.ISO", "734003200", 734003200,
       "2024-01-31", CalendarDate{2024, 1, 31}, "An image"},
      {"HUGE.BIN  1,048,576  15-MAR-94  Mixed case month", "HUGE.BIN", "1,048,576", 1048576,
       "15-MAR-94", CalendarDate{1994, 3, 15}, "Mixed case month"},
      {"OLD.ZIP   7-jan-1988 x", "OLD.ZIP", "", std::nullopt, "7-jan-1988",
       CalendarDate{1988, 1, 7}, "x"},
      // The date first, then the size; a time of day and "Bytes" belong to their fields.
      {"FIRST.ZIP    12-31-1999   1,234 Date first", "FIRST.ZIP", "1,234", 1234, "12-31-1999",
       CalendarDate{1999, 12, 31}, "Date first"},
      {"2all.zip  12/15/2010 06:34 PM  11258 Bytes", "2all.zip", "11258 Bytes", 11258,
       "12/15/2010 06:34 PM", CalendarDate{2010, 12, 15}, ""},
      {"ACE-R7.SFX   03/25/93 | UUEncode", "ACE-R7.SFX", "", std::nullopt, "03/25/93",
       CalendarDate{1993, 3, 25}, "| UUEncode"},
      {"DEDIT70.SFX  38,144 | Directory edit", "DEDIT70.SFX", "38,144", 38144, "", std::nullopt,
       "| Directory edit"},
      {"LONELY.TXT   512", "LONELY.TXT", "512", 512, "", std::nullopt, ""},
      // A number that begins a description is not a size unless it looks like one alone.
      {"ZLL142.ZIP   8086 Disassemblers", "ZLL142.ZIP", "", std::nullopt, "", std::nullopt,
       "8086 Disassemblers"},
      {"ODD.NUM      1,2345 commas astray", "ODD.NUM", "", std::nullopt, "", std::nullopt,
       "1,2345 commas astray"},
      {"HUGE.NUM     123456789012345678901 05-01-93 too large", "HUGE.NUM", "", std::nullopt, "",
       std::nullopt, "123456789012345678901 05-01-93 too large"},
      {"MAX.NUM      18,446,744,073,709,551,615 the largest", "MAX.NUM",
       "18,446,744,073,709,551,615", 18446744073709551615u, "", std::nullopt, "the largest"},
      {"OVER.NUM     18446744073709551616 05-01-93 one more", "OVER.NUM", "", std::nullopt, "",
       std::nullopt, "18446744073709551616 05-01-93 one more"},
      // Date shapes that name no day stay the date field, unread.
      {"FEB30.DAT    02-30-93  Not a day", "FEB30.DAT", "", std::nullopt, "02-30-93", std::nullopt,
       "Not a day"},
      {"CENTURY.DAT  02/29/1900 not leap", "CENTURY.DAT", "", std::nullopt, "02/29/1900",
       std::nullopt, "not leap"},
      {"LEAP.DAT     02/29/2000 leap", "LEAP.DAT", "", std::nullopt, "02/29/2000",
       CalendarDate{2000, 2, 29}, "leap"},
      {"MONTH.DAT    13-01-93 x", "MONTH.DAT", "", std::nullopt, "13-01-93", std::nullopt, "x"},
      // Forms close to a date are description.
      {"P2DOS23.LBR  by Kirkpatrick 2/15/8868K Updated", "P2DOS23.LBR", "", std::nullopt, "",
       std::nullopt, "by Kirkpatrick 2/15/8868K Updated"},
      {"MIXED.DAT    03-04/93 x", "MIXED.DAT", "", std::nullopt, "", std::nullopt, "03-04/93 x"},
      {"GARYMEM1     ", "GARYMEM1", "", std::nullopt, "", std::nullopt, ""},
      {"DNS          Domain Name Service", "DNS", "", std::nullopt, "", std::nullopt,
       "Domain Name Service"},
      {"386.doc      80386 processor manual", "386.doc", "", std::nullopt, "", std::nullopt,
       "80386 processor manual"},
      {"AUTOGRAF.SDA description after one blank", "AUTOGRAF.SDA", "", std::nullopt, "",
       std::nullopt, "description after one blank"},
      {"README\tA tab apart", "README", "", std::nullopt, "", std::nullopt, "A tab apart"},
      {"00                 11  07-26-94  ", "00", "11", 11, "07-26-94", CalendarDate{1994, 7, 26},
       ""},
      {"Makefile 1234 01-02-03 lower case with a date", "Makefile", "1234", 1234, "01-02-03",
       CalendarDate{2003, 1, 2}, "lower case with a date"},
      // A year of three digits from 100 to 199 after a two-digit month and day is the years
      // since 1900; the size before such a date stays a size.
      {"NEWER.ZIP 59392 07-23-102 Three-digit year", "NEWER.ZIP", "59392", 59392, "07-23-102",
       CalendarDate{2002, 7, 23}, "Three-digit year"},
      {"LAST.ARC     03/09/199 x", "LAST.ARC", "", std::nullopt, "03/09/199",
       CalendarDate{2099, 3, 9}, "x"},
      {"TURN.ZIP     12-31-100 2,048 date first", "TURN.ZIP", "2,048", 2048, "12-31-100",
       CalendarDate{2000, 12, 31}, "date first"},
      {"FAR.ZIP      07-23-200 not a year", "FAR.ZIP", "", std::nullopt, "", std::nullopt,
       "07-23-200 not a year"},
      {"ZERO.ZIP     07-23-099 not a year", "ZERO.ZIP", "", std::nullopt, "", std::nullopt,
       "07-23-099 not a year"},
      {"SHORT.ZIP    7-23-102 one-digit month", "SHORT.ZIP", "", std::nullopt, "", std::nullopt,
       "7-23-102 one-digit month"},
      {"H!UNPACK.doc H! files", "H!UNPACK.doc", "", std::nullopt, "", std::nullopt, "H! files"},
      {"\x84\x94.ZIP  umlauts", "\x84\x94.ZIP", "", std::nullopt, "", std::nullopt, "umlauts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ModernLineReader reader(kRunYear);
    const ModernLine m = reader.read(c.line, 7);
    ASSERT_EQ(kind_name(m.kind), std::string("entry"));
    EXPECT_EQ(m.number, 7);
    EXPECT_EQ(m.name, c.name);
    EXPECT_EQ(m.size_text, c.size_text);
    EXPECT_EQ(m.size, c.size);
    EXPECT_EQ(m.date_text, c.date_text);
    EXPECT_EQ(m.date, c.date);
    EXPECT_EQ(m.description, c.description);
  }
}

TEST(ModernLineReader, KeepsHeadersProseAndArtAsText) {
  // Near misses of the entry cases. "BYE3" ends right after the word and is text, while "GARYMEM1
  // " with its padding is an entry. "Bondwell 2 Laptop" has a number but not the date that makes
  // an entry of "Makefile 1234 01-02-03". The last name has 65 + 4 = 69 characters.
  const std::vector<std::string> lines = {
      "",
      "Files uploaded this week",
      "Name           Size      Date    Description",
      "Sage ZNODE-3 Uploads",
      "Bondwell 2 Laptop",  // a size after a word in lower case is not enough
      "Xerox 820",
      "BYE3",  // a header word alone, not padded as a name field is
      "BYE5 and BYE10",
      "ZCPR3.3 Files",
      "UPLOADS 12 NEW",
      "UPLOADS 1,234 NEW",  // a size read, then found to follow no name
      "path: \\jsage\\znode3\\uploads",
      "CP/M.  Sep. 1994.  Walnut Creek CDROM.",
      "============ ========  ========  =====",
      "----- Archive Converter -----",
      "\xC9\xCD\xCD\xCD\xBB  box drawing",
      "GAMES\xB3  a box-drawing byte in the word",
      "\x1B[1;31mRED\x1B[0m  colour",
      "1994  a year alone",
      "(c) 1993",
      "\"QUOTED.ZIP\"  quotes",
      std::string(65, 'A') + ".ZIP  too long for a name",
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    ModernLineReader reader(kRunYear);
    const ModernLine m = reader.read(line, 1);
    EXPECT_EQ(kind_name(m.kind), std::string("text"));
    EXPECT_EQ(m.line, line);
    // A field tried and then given up must leave nothing behind: "UPLOADS 1,234 NEW" may not come
    // out as text with size 1234.
    EXPECT_TRUE(m.name.empty() && m.size_text.empty() && !m.size && m.date_text.empty() &&
                !m.date && m.description.empty());
  }
}

TEST(ModernLineReader, IndentedLinesContinueOnlyAnEntry) {
  struct Step {
    std::string line;
    ModernKind kind;
    std::string description;
  };
  // The order of the steps is the test, as each line is judged by what the lines before it left
  // open. FIRST.ZIP opens an entry and the indented or barred lines below continue it; the blank
  // line closes it, so the next indented line is text. After SECOND.ZIP a header does the same. A
  // line with a bar alone is not blank and still continues the entry, with an empty description.
  const std::vector<Step> steps = {
      {"   indented header", ModernKind::text, ""},
      {"|  bar header", ModernKind::text, ""},
      {"FIRST.ZIP    1,024 01-02-93  First", ModernKind::entry, "First"},
      {"                               | second line  ", ModernKind::continuation, "second line"},
      {"\tthird by tab", ModernKind::continuation, "third by tab"},
      {"|fourth at column 1", ModernKind::continuation, "fourth at column 1"},
      {"   |", ModernKind::continuation, ""},
      {"      ", ModernKind::text, ""},  // a blank line ends the entry
      {"   after the blank line", ModernKind::text, ""},
      {"SECOND.ZIP   Second", ModernKind::entry, "Second"},
      {"Header between", ModernKind::text, ""},
      {"   not a continuation", ModernKind::text, ""},
  };
  // One reader for all steps, so that an open entry carries over from line to line. It starts with
  // none open.
  ModernLineReader reader(kRunYear);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.line);
    const ModernLine m = reader.read(step.line, 1);
    EXPECT_EQ(kind_name(m.kind), std::string(kind_name(step.kind)));
    if (step.kind != ModernKind::text) {
      EXPECT_EQ(m.description, step.description);
    }
  }
  reader.start_file();
  EXPECT_EQ(reader.read("   a new file starts with no entry", 1).kind, ModernKind::text);
}

TEST(ModernLineReader, TwoDigitYearsEndAYearAfterTheRun) {
  struct Case {
    int run_year;
    std::string date;
    int year;
  };
  // A two-digit year falls in the hundred years that end one year after the run. For 2026 they are
  // 1928 to 2027: 27 stays 2027, and 28 would be 2028, past the end, so it becomes 1928. For 1999
  // they are 1901 to 2000, and for 2099 they are 2001 to 2100. Dates with a month name follow the
  // same rule.
  const std::vector<Case> cases = {
      {2026, "01-01-00", 2000}, {2026, "01-01-26", 2026},  {2026, "01-01-27", 2027},
      {2026, "01-01-28", 1928}, {2026, "01-01-99", 1999},  {1999, "01-01-00", 2000},
      {1999, "01-01-01", 1901}, {1999, "01-01-99", 1999},  {2099, "01-01-00", 2100},
      {2099, "01-01-01", 2001}, {2026, "01-Jan-27", 2027}, {2026, "01-Jan-28", 1928},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.run_year) + " " + c.date);
    ModernLineReader reader(c.run_year);
    // The line is a temporary that is gone after this statement, so the checks may use m.date,
    // which is a value, but not the text views of m.
    const ModernLine m = reader.read("FILE.ZIP     " + c.date + " x", 1);
    ASSERT_TRUE(m.date.has_value());
    EXPECT_EQ(m.date->year, c.year);
  }
}

TEST(ModernFileReader, JoinsCutLinesAndSplitsAtLineFeeds) {
  // With the 13 characters before it this gives a line of 413, past the 255 at which a line counts
  // as long here.
  const std::string long_description(400, 'd');
  struct Case {
    std::string name;
    std::string bytes;
    std::vector<std::string> lines;
  };
  std::string lf_file;
  std::vector<std::string> lf_lines;
  // Ten lines of 25 characters and thirty of 27, with 40 line feeds, make 1,100 bytes without a
  // single CR. The whole is far longer than 255 though each line is short, so joining and
  // splitting have to work together.
  for (int i = 0; i < 40; ++i) {
    lf_lines.push_back("FILE" + std::to_string(i) + ".ZIP   Description " + std::to_string(i));
    lf_file += lf_lines.back() + "\n";
  }
  const std::vector<Case> cases = {
      {"a line longer than 255 is one line",
       "LONG.LBR     " + long_description + "\r\nNEXT.LBR     next\r\n",
       {"LONG.LBR     " + long_description, "NEXT.LBR     next"}},
      {"a file written with LF alone", lf_file, lf_lines},
      {"an LF inside a CR line",
       "A.ZIP  one\nB.ZIP  two\r\nC.ZIP  three\r\n",
       {"A.ZIP  one", "B.ZIP  two", "C.ZIP  three"}},
      {"a cut line at the end of the file",
       "LAST.LBR     " + long_description,
       {"LAST.LBR     " + long_description}},
      {"empty lines stay lines", "\r\n\r\nX.ZIP  x\r\n", {"", "", "X.ZIP  x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::deque<std::string> storage;
    const std::vector<ModernLine> lines = read_all(c.bytes, storage);
    ASSERT_EQ(lines.size(), c.lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].line, c.lines[i]);
      EXPECT_EQ(lines[i].number, static_cast<int>(i) + 1);
    }
  }
}

TEST(ModernFileReader, NumbersLinesFromOneInEachFile) {
  std::vector<int> numbers;
  ModernFileReader reader(kRunYear,
                          [&](const ModernLine& line) { numbers.push_back(line.number); });
  reader.start_file();
  reader.line("A.ZIP  a");
  reader.line("   more");
  reader.end_file();
  reader.start_file();
  reader.line("   no entry above");
  reader.end_file();
  EXPECT_EQ(numbers, (std::vector<int>{1, 2, 1}));
}

// The real files: how many entries the modern reading finds against the classic count (a digit
// in column 21). The expected counts were checked by reading each file.
TEST(ModernLineCorpus, FindsTheEntriesOfRealFiles) {
  if (!std::filesystem::is_directory(kCorpus)) GTEST_SKIP() << "no corpus at " << kCorpus;
  struct Count {
    int entries;
    int continuations;
    int text;
  };
  // Keyed by the first three characters of the file name. A .BBS file that is not listed here
  // fails the test at the lookup, so a file added to the corpus needs its counts added too.
  const std::map<std::string, Count> expected = {
      {"001", {1, 0, 5}},      {"002", {3, 0, 5}},      {"003", {1, 0, 5}},
      {"004", {215, 0, 5}},    {"005", {100, 0, 5}},    {"006", {291, 0, 5}},
      {"007", {178, 0, 5}},    {"008", {206, 0, 5}},    {"009", {52, 0, 5}},
      {"010", {281, 0, 5}},    {"011", {25, 0, 5}},     {"012", {246, 0, 5}},
      {"013", {184, 0, 5}},    {"014", {112, 0, 5}},    {"015", {358, 0, 5}},
      {"016", {345, 0, 5}},    {"017", {56, 0, 5}},     {"018", {9, 0, 5}},
      {"019", {24, 0, 5}},     {"020", {17, 0, 5}},     {"021", {116, 0, 5}},
      {"022", {116, 0, 6}},    {"023", {215, 1092, 6}}, {"024", {19838, 4401, 3612}},
      {"025", {842, 5407, 0}}, {"026", {131, 0, 0}},
  };
  int files = 0;
  // The order of a directory listing is not specified, so each file is looked up by its key.
  for (const auto& item : std::filesystem::directory_iterator(kCorpus)) {
    if (item.path().extension() != ".BBS") continue;
    const std::string file = item.path().filename().string();
    SCOPED_TRACE(file);
    const std::string bytes = read_file(item.path());
    std::deque<std::string> storage;
    Count found{};
    for (const ModernLine& line : read_all(bytes, storage)) {
      if (line.kind == ModernKind::entry) ++found.entries;
      if (line.kind == ModernKind::continuation) ++found.continuations;
      if (line.kind == ModernKind::text) ++found.text;
    }
    int classic = 0;
    TextReader reader(std::make_unique<MemoryInput>(bytes));
    for (std::string line; reader.read_text_line(line);) classic += is_entry_line(line) ? 1 : 0;
    std::cout << file << ": " << found.entries << " entries, " << found.continuations
              << " continuation lines, " << found.text << " text lines; classic count " << classic
              << "\n";
    const auto want = expected.find(file.substr(0, 3));
    ASSERT_NE(want, expected.end());
    EXPECT_EQ(found.entries, want->second.entries);
    EXPECT_EQ(found.continuations, want->second.continuations);
    EXPECT_EQ(found.text, want->second.text);
    ++files;
  }
  // Catches a corpus with files missing, which the loop alone would not notice.
  EXPECT_EQ(files, static_cast<int>(expected.size()));
}

// The hardest files, line by line where their layout is unusual.
TEST(ModernLineCorpus, ReadsTheUnusualLayoutsRight) {
  if (!std::filesystem::is_directory(kCorpus)) GTEST_SKIP() << "no corpus at " << kCorpus;
  // Takes the first name with this prefix, whatever its extension. Without a match it returns an
  // empty string and reports nothing itself.
  const auto file_named = [](std::string_view prefix) {
    for (const auto& item : std::filesystem::directory_iterator(kCorpus)) {
      if (item.path().filename().string().starts_with(prefix)) return read_file(item.path());
    }
    return std::string();
  };
  std::deque<std::string> storage;  // a deque: the copies stay where they are

  // Continuation lines set off by "|" at column 32.
  const auto b = read_all(file_named("023"), storage);
  ASSERT_GE(b.size(), 10u);
  EXPECT_EQ(b[6].name, "BDSCPAT.LBR");
  EXPECT_EQ(b[6].size, 5248u);
  EXPECT_EQ(b[6].date, (CalendarDate{1993, 6, 7}));
  EXPECT_EQ(b[7].kind, ModernKind::continuation);
  EXPECT_EQ(b[7].description, "that causes the system to crash under certain");
  EXPECT_EQ(b[10].name, "C128-XGR.LBR");

  // Date, time and size in bytes, then indented lines.
  const auto k = read_all(file_named("025"), storage);
  ASSERT_GE(k.size(), 9u);
  EXPECT_EQ(k[0].name, "2all.zip");
  EXPECT_EQ(k[0].size, 11258u);
  EXPECT_EQ(k[0].date, (CalendarDate{2010, 12, 15}));
  EXPECT_EQ(k[1].description, "2all v1.00");
  EXPECT_EQ(k[8].name, "4btmutil.zip");

  // LF alone, and CP866 bytes in the descriptions.
  const auto s = read_all(file_named("026"), storage);
  ASSERT_GE(s.size(), 2u);
  EXPECT_EQ(s[0].line, "386.doc      80386 processor manual (Russian)");
  EXPECT_EQ(s[1].name, "386TECH.doc");
}

}  // namespace
}  // namespace tovask::testing
