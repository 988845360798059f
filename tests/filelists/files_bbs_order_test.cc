#include "filelists/files_bbs_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "filelists/entry_line.h"
#include "support/board.h"
#include "support/corpus.h"
#include "support/files_bbs_reference.h"
#include "support/text.h"
#include "system/posix_files.h"
#include "system/text_file.h"

namespace tovask::testing {
namespace {

std::vector<std::string> ordered(std::vector<std::string> lines, std::size_t first_appended) {
  order_files_bbs(lines, first_appended);
  return lines;
}

std::vector<std::string> exchange_sorted(std::vector<std::string> lines) {
  exchange_sort_files_bbs(lines);
  return lines;
}

std::string show(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += "[" + line + "]\n";
  return text;
}

// What must hold of any file's order, checked line by line: fixed lines keep their place, every
// description line stays right under the line it stood under, nothing crosses a fixed line and
// the blocks of a run ascend by key. Empty when all holds, else the first fault.
std::string order_fault(const std::vector<std::string>& lines, std::size_t first_appended,
                        const std::vector<std::size_t>& order) {
  const std::size_t n = lines.size();
  if (order.size() != n) return "not one place per line";
  std::vector<std::size_t> place(n, n);
  for (std::size_t at = 0; at < n; ++at) {
    if (order[at] >= n || place[order[at]] != n) return "not a permutation";
    place[order[at]] = at;
  }
  std::vector<bool> starts(n), continues(n);
  std::vector<std::size_t> fixed_before(n + 1);  // the fixed lines above index or place i
  for (std::size_t i = 0; i < n; ++i) {
    starts[i] = i >= first_appended || begins_entry_block(lines[i]);
    continues[i] = !starts[i] && i > 0 && (starts[i - 1] || continues[i - 1]) &&
                   is_continuation_line(lines[i]);
    fixed_before[i + 1] = fixed_before[i] + (!starts[i] && !continues[i]);
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (!starts[i] && !continues[i] && place[i] != i) {
      return "fixed line " + std::to_string(i) + " moved to " + std::to_string(place[i]);
    }
    if (starts[i] && fixed_before[i] != fixed_before[place[i]]) {
      return "line " + std::to_string(i) + " crossed a fixed line";
    }
    if (continues[i] && place[i] != place[i - 1] + 1) {
      return "description line " + std::to_string(i) + " left the line above it";
    }
  }
  std::size_t previous_start = n;
  for (std::size_t at = 0; at < n; ++at) {
    const std::size_t i = order[at];
    if (!starts[i] && !continues[i]) previous_start = n;
    if (!starts[i]) continue;
    if (previous_start != n && entry_key(lines[previous_start]) > entry_key(lines[i])) {
      return "line " + std::to_string(i) + " stands below a greater key";
    }
    if (previous_start != n && entry_key(lines[previous_start]) == entry_key(lines[i]) &&
        previous_start > i) {
      return "equal keys " + std::to_string(i) + " changed their order";
    }
    previous_start = i;
  }
  return "";
}

TEST(FilesBbsOrder, KeepsEachFileWithItsDescriptionAndEachSectionWithItsFiles) {
  const std::string alpha = entry("ALPHA.ZIP", "1,000", "Alpha");
  const std::string beta = entry("BETA.ZIP", "2,000", "Beta");
  const std::string gamma = entry("GAMMA.ZIP", "3,000", "Gamma");
  const std::string lower = entry("aardvark.zip", "10", "Lower case");
  const std::string accented = entry("\x80MILE.ZIP", "10", "High byte");
  const std::string beta_again = entry("BETA.ZIP", "9", "Second Beta");
  const std::string piped = std::string(31, ' ') + "| more of the description";
  const std::string indented = std::string(33, ' ') + "...continued";
  const std::string tabbed = "\t\tstill more";
  // A description line with a digit in column 21: it still belongs to the file above it.
  const std::string numbered = " " + std::string(19, ' ') + "5 disks";
  const std::string heading = "Utilities area";
  const std::string rule = "-----------------------------";
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::size_t appended;  // how many lines at the end were appended
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"entry lines by name", {gamma, alpha, beta}, 0, {alpha, beta, gamma}},
      {"a description moves with its file",
       {gamma, indented, alpha, piped, tabbed, beta},
       0,
       {alpha, piped, tabbed, beta, gamma, indented}},
      {"a description line with a digit in column 21 stays with its file",
       {gamma, numbered, alpha},
       0,
       {alpha, gamma, numbered}},
      {"a heading never moves and no file crosses it",
       {heading, gamma, alpha, rule, "Games area", beta, alpha},
       0,
       {heading, alpha, gamma, rule, "Games area", alpha, beta}},
      {"an empty line parts two runs", {gamma, beta, "", alpha}, 0, {beta, gamma, "", alpha}},
      {"a description under no file is fixed",
       {heading, indented, gamma, alpha},
       0,
       {heading, indented, alpha, gamma}},
      {"a bare name that was not appended is fixed",
       {gamma, "README", beta, alpha},
       0,
       {gamma, "README", alpha, beta}},
      {"a line whose 21st character is not a digit is fixed",
       {gamma, "SAMPLE.ZIP    123,45 blank", beta, alpha},
       0,
       {gamma, "SAMPLE.ZIP    123,45 blank", alpha, beta}},
      {"an appended name takes its place by name",
       {alpha, indented, gamma, "FILELIST.LST"},
       1,
       {alpha, indented, "FILELIST.LST", gamma}},
      {"appended names sort in among the files of the last section",
       {heading, gamma, "", "Games", beta, alpha, "FILELIST.ARC", "FILELIST.LST"},
       2,
       {heading, gamma, "", "Games", alpha, beta, "FILELIST.ARC", "FILELIST.LST"}},
      {"an appended name below a closing line stays at the end",
       {gamma, alpha, rule, "FILELIST.LST"},
       1,
       {alpha, gamma, rule, "FILELIST.LST"}},
      {"an appended name that looks like a description is no description",
       {gamma, " ODD.LST"},
       1,
       {" ODD.LST", gamma}},
      {"lower-case names come after all upper-case names",
       {lower, gamma, alpha},
       0,
       {alpha, gamma, lower}},
      {"bytes compare unsigned", {accented, lower, gamma}, 0, {gamma, lower, accented}},
      {"equal keys keep their order", {beta, alpha, beta_again}, 0, {alpha, beta, beta_again}},
      {"a key that is a prefix comes first", {beta, "BETA"}, 1, {"BETA", beta}},
      {"nothing", {}, 0, {}},
  };
  for (const Case& c : cases) {
    const std::size_t first_appended = c.lines.size() - c.appended;
    const std::vector<std::string> result = ordered(c.lines, first_appended);
    EXPECT_EQ(result, c.expected) << c.what << "\n" << show(result);
    EXPECT_EQ(block_sorted(c.lines, first_appended), c.expected) << c.what << " (reference)";
  }
}

// The one all-entry file where the old order differs: two appended names, the archive's key
// greater than the listing's. The exchange sort left the archive's name above the listing's
// (bare names never passed each other), out of order until the next run sorted the two entry
// lines; the block order puts both in their place by name at once.
TEST(FilesBbsOrder, AppendedNamesStandByNameEvenWhenAppendedOutOfOrder) {
  const std::string alpha = entry("ALPHA.ZIP", "1", "Alpha");
  const std::string data = entry("FILES.DAT", "1", "Data");
  // The listing FILES.DOC archived as FILES.EXE: the archive's name is appended first.
  const std::vector<std::string> lines = {data, alpha, "FILES.EXE", "FILES.DOC"};
  EXPECT_EQ(ordered(lines, 2), (std::vector<std::string>{alpha, data, "FILES.DOC", "FILES.EXE"}));
  EXPECT_EQ(exchange_sorted(lines),
            (std::vector<std::string>{alpha, data, "FILES.EXE", "FILES.DOC"}));
}

// Lines from a tiny alphabet, so that keys collide, are prefixes of one another and hold bytes
// of 0x80 and above.
class LineMaker {
 public:
  explicit LineMaker(std::uint32_t seed) : random_(seed) {}

  std::size_t pick(std::size_t n) { return random_() % n; }

  // A one-line entry: the kind of line an all-entry file is made of.
  std::string entry_line() { return padded(name(1 + pick(12)), 20) + digit() + tail(); }

  // Any line of a sectioned file with descriptions.
  std::string any_line() {
    switch (pick(12)) {
      case 0:
        return "";
      case 1:
        return name(pick(6));  // short, a key prefix, fixed
      case 2:
        return padded(name(1 + pick(12)), 20) + other() + tail();  // 21st not a digit
      case 3:
        return padded(" " + name(pick(4)), 20) + digit() + tail();  // blank-first, with digit
      case 4:
        return std::string(1 + pick(33), ' ') + name(pick(20));  // indented description
      case 5:
        return std::string(pick(32), ' ') + "|" + name(pick(20));  // '|' description
      case 6:
        return "\t" + name(pick(10));
      case 7:
        return "---- " + name(pick(10)) + " ----";  // a section heading
      default:
        return entry_line();
    }
  }

  // A bare name as the update appends it.
  std::string appended() { return name(1 + pick(13)); }

  // The first character of a name is never a blank, a tab or '|'; the others may be.
  std::string name(std::size_t length) {
    static constexpr char kFirst[] = {'A', 'B', 'a', '.', '\x80', '\xE9'};
    static constexpr char kLater[] = {'A', 'B', 'a', ' ', '.', '\x80', '\xE9', '|', '\t'};
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
      text += i == 0 ? kFirst[pick(sizeof kFirst)] : kLater[pick(sizeof kLater)];
    }
    return text;
  }

 private:
  char digit() { return "059"[pick(3)]; }
  char other() { return "x /:"[pick(4)]; }
  std::string tail() { return std::string("  03-18-88  Desc").substr(0, pick(17)); }

  std::mt19937 random_;
};

TEST(FilesBbsOrder, MatchesTheOldExchangeSortOnFilesOfOneLineEntries) {
  LineMaker maker(20240318);
  for (int round = 0; round < 50000; ++round) {
    std::vector<std::string> lines;
    const std::size_t entries = maker.pick(round < 49960 ? 10 : 400);
    for (std::size_t i = 0; i < entries; ++i) lines.push_back(maker.entry_line());
    // The archive's name, then the listing's: the archive's is never the greater (see above).
    std::vector<std::string> names;
    for (std::size_t i = maker.pick(3); i > 0; --i) names.push_back(maker.appended());
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
      return entry_key(a) < entry_key(b);
    });
    lines.insert(lines.end(), names.begin(), names.end());
    ASSERT_EQ(ordered(lines, entries), exchange_sorted(lines)) << "round " << round << "\n"
                                                               << show(lines);
  }
}

TEST(FilesBbsOrder, MatchesThePlainBlockRuleOnMixedFiles) {
  LineMaker maker(1988);
  for (int round = 0; round < 30000; ++round) {
    std::vector<std::string> lines;
    const std::size_t size = maker.pick(round < 29900 ? 14 : 500);
    for (std::size_t i = 0; i < size; ++i) lines.push_back(maker.any_line());
    const std::size_t first_appended = lines.size();
    for (std::size_t i = maker.pick(3); i > 0; --i) lines.push_back(maker.appended());
    const std::vector<std::string> expected = block_sorted(lines, first_appended);
    ASSERT_EQ(ordered(lines, first_appended), expected) << "round " << round << "\n" << show(lines);
    ASSERT_EQ(order_fault(lines, first_appended, files_bbs_order(lines, first_appended)), "")
        << "round " << round << "\n"
        << show(lines);
  }
}

TEST(FilesBbsOrder, OrdersAMillionLines) {
  LineMaker maker(7);
  std::vector<std::string> lines;
  for (int i = 0; i < 1'000'000; ++i) lines.push_back(maker.any_line());
  lines.push_back("FILELIST.LST");
  const std::vector<std::size_t> order = files_bbs_order(lines, lines.size() - 1);
  EXPECT_EQ(order_fault(lines, lines.size() - 1, order), "");
  EXPECT_FALSE(moved_lines(order).empty());
}

TEST(FilesBbsOrder, GivesTheOldPositionOfEachLineAndWhichLinesMove) {
  const std::string a = entry("A.ZIP", "1", "A");
  const std::string b = entry("B.ZIP", "1", "B");
  const std::string c = entry("C.ZIP", "1", "C");
  const std::string more = "  more";
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::size_t appended;
    std::vector<std::size_t> order;
    std::vector<std::size_t> moved;
  };
  const std::vector<Case> cases = {
      {"sorted already", {"Head", a, more, b, c}, 0, {0, 1, 2, 3, 4}, {}},
      {"an appended name in its place", {a, b, "C.ZIP"}, 1, {0, 1, 2}, {}},
      {"two files change places", {b, a, c}, 0, {1, 0, 2}, {0, 1}},
      {"a file passes a file and its description", {b, more, a, c}, 0, {2, 0, 1, 3}, {0, 1, 2}},
      {"the appended name moves up", {a, c, "B.ZIP"}, 1, {0, 2, 1}, {1, 2}},
      {"nothing", {}, 0, {}, {}},
  };
  for (const Case& k : cases) {
    const std::vector<std::size_t> order = files_bbs_order(k.lines, k.lines.size() - k.appended);
    EXPECT_EQ(order, k.order) << k.what;
    EXPECT_EQ(moved_lines(order), k.moved) << k.what;
  }
}

// The real FILES.BBS files, read as the update reads them and given the listing's bare name:
// every description line stays under its file, and headings and sections stay put.
TEST(FilesBbsOrderCorpus, RealFilesKeepEveryDescriptionUnderItsFile) {
  const std::filesystem::path corpus = corpus_directory();
  if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  PosixFileSystem files(corpus.string());
  int checked = 0;
  std::size_t descriptions = 0;
  for (const auto& item : std::filesystem::directory_iterator(corpus)) {
    const std::string name = item.path().filename().string();
    if (item.path().extension() != ".BBS") continue;
    SCOPED_TRACE(name);
    TextReader reader(files.open_read(name));
    std::vector<std::string> lines;
    std::string line;
    while (reader.read_whole_line(line)) lines.push_back(line);
    for (std::size_t i = 1; i < lines.size(); ++i) {
      descriptions += is_continuation_line(lines[i]) && begins_entry_block(lines[i - 1]);
    }
    const std::size_t first_appended = lines.size();
    lines.push_back("FILELIST.LST");
    EXPECT_EQ(order_fault(lines, first_appended, files_bbs_order(lines, first_appended)), "");
    ++checked;
  }
  EXPECT_EQ(checked, 26);
  EXPECT_GT(descriptions, 1000u);
}

}  // namespace
}  // namespace tovask::testing
