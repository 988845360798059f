#include "filelists/files_bbs_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "filelists/entry_line.h"
#include "support/board.h"

namespace tovask::testing {
namespace {

// The exchange sort as the board has always run it: bubble passes over a shrinking range,
// ending after the first pass without an exchange. Only the upper line of a pair is tested for
// being an entry line.
void exchange_sort_files_bbs(std::vector<std::string>& lines) {
  const std::size_t n = lines.size();
  for (std::size_t pass = 1; pass <= n; ++pass) {
    bool swapped = false;
    for (std::size_t k = 0; k + pass < n; ++k) {
      if (is_entry_line(lines[k]) && entry_key(lines[k]) > entry_key(lines[k + 1])) {
        std::swap(lines[k], lines[k + 1]);
        swapped = true;
      }
    }
    if (!swapped) break;
  }
}

std::vector<std::string> ordered(std::vector<std::string> lines) {
  order_files_bbs(lines);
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

TEST(FilesBbsOrder, PlacesLinesAsTheExchangeSortDoes) {
  const std::string alpha = entry("ALPHA.ZIP", "1,000", "Alpha");
  const std::string beta = entry("BETA.ZIP", "2,000", "Beta");
  const std::string gamma = entry("GAMMA.ZIP", "3,000", "Gamma");
  const std::string lower = entry("aardvark.zip", "10", "Lower case");
  const std::string accented = entry("\x80MILE.ZIP", "10", "High byte");
  const std::string beta_again = entry("BETA.ZIP", "9", "Second Beta");
  const std::string continued = "                                 ...continued";
  const std::string heading = "Utilities area";
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"entry lines by name", {gamma, alpha, beta}, {alpha, beta, gamma}},
      {"an appended bare name climbs to its place by name",
       {alpha, gamma, "FILELIST.LST"},
       {alpha, "FILELIST.LST", gamma}},
      {"a bare name stops below a line that is not an entry line",
       {heading, gamma, "FILELIST.LST"},
       {heading, "FILELIST.LST", gamma}},
      {"a bare name stops below an entry line with a smaller key",
       {alpha, "BETA.ZIP", gamma},
       {alpha, "BETA.ZIP", gamma}},
      {"a continuation line climbs above the entry lines before it",
       {alpha, gamma, continued, beta},
       {continued, alpha, beta, gamma}},
      {"an empty line climbs above every entry line", {gamma, beta, ""}, {"", beta, gamma}},
      {"an entry line passes every smaller line after it",
       {gamma, "ALPHA", "BETA", heading},
       {"ALPHA", "BETA", gamma, heading}},
      {"lower-case names come after all upper-case names",
       {lower, gamma, alpha},
       {alpha, gamma, lower}},
      {"bytes compare unsigned", {accented, lower, gamma}, {gamma, lower, accented}},
      {"equal keys keep their order", {beta, alpha, beta_again}, {alpha, beta, beta_again}},
      {"a line of 20 characters is not moved by its own key",
       {"ZZZZZZZZZZZZZZZZZZZZ", alpha},
       {"ZZZZZZZZZZZZZZZZZZZZ", alpha}},
      {"nothing", {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ordered(c.lines), c.expected) << c.what << "\n" << show(ordered(c.lines));
    EXPECT_EQ(exchange_sorted(c.lines), c.expected) << c.what << " (exchange sort)";
  }
}

// Lines from a tiny alphabet, so that keys collide, are prefixes of one another and hold
// bytes of 0x80 and above.
class LineMaker {
 public:
  explicit LineMaker(std::uint32_t seed) : random_(seed) {}

  std::string line() {
    switch (pick(7)) {
      case 0:
        return "";
      case 1:
        return name(pick(6));  // short, a key prefix
      case 2:
        return padded(name(pick(13)), 20) + digit() + tail();  // an entry line
      case 3:
        return padded(name(pick(13)), 20) + other() + tail();  // 21st not a digit
      case 4:
        return padded(" " + name(pick(4)), 20) + digit() + tail();  // blank-first entry
      case 5:
        return " " + name(pick(22));  // a continuation
      default:
        return padded(name(pick(13)), pick(21));  // up to 20 characters
    }
  }

  std::vector<std::string> file(std::size_t size) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < size; ++i) lines.push_back(line());
    return lines;
  }

  std::size_t pick(std::size_t n) { return random_() % n; }

 private:
  std::string name(std::size_t length) {
    static constexpr char kAlphabet[] = {'A', 'B', 'a', ' ', '.', '\x80', '\xE9'};
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += kAlphabet[pick(sizeof kAlphabet)];
    return text;
  }
  static std::string padded(std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
  }
  char digit() { return "059"[pick(3)]; }
  char other() { return "x /:"[pick(4)]; }
  std::string tail() { return std::string("  03-18-88  Desc").substr(0, pick(17)); }

  std::mt19937 random_;
};

TEST(FilesBbsOrder, MatchesTheExchangeSortOnSmallRandomFiles) {
  LineMaker maker(20240318);
  for (int round = 0; round < 50000; ++round) {
    const std::vector<std::string> lines = maker.file(maker.pick(10));
    const std::vector<std::string> expected = exchange_sorted(lines);
    ASSERT_EQ(ordered(lines), expected) << "round " << round << "\n" << show(lines);
  }
}

TEST(FilesBbsOrder, MatchesTheExchangeSortOnLargerRandomFiles) {
  LineMaker maker(1988);
  for (int round = 0; round < 40; ++round) {
    const std::vector<std::string> lines = maker.file(200 + maker.pick(200));
    ASSERT_EQ(ordered(lines), exchange_sorted(lines)) << "round " << round;
  }
}

TEST(FilesBbsOrder, OrdersAMillionLines) {
  LineMaker maker(7);
  const std::vector<std::string> lines = maker.file(1'000'000);
  const std::vector<std::string> result = ordered(lines);

  // Where the exchange sort would stop: no entry line above a line with a smaller key.
  for (std::size_t k = 0; k + 1 < result.size(); ++k) {
    if (is_entry_line(result[k])) {
      ASSERT_LE(entry_key(result[k]), entry_key(result[k + 1])) << "line " << k;
    }
  }
  // The same lines, and those that are not entry lines in their old order.
  auto not_entries = [](const std::vector<std::string>& from) {
    std::vector<std::string> kept;
    for (const auto& line : from) {
      if (!is_entry_line(line)) kept.push_back(line);
    }
    return kept;
  };
  EXPECT_EQ(not_entries(result), not_entries(lines));
  std::vector<std::string> sorted_before = lines;
  std::vector<std::string> sorted_after = result;
  std::sort(sorted_before.begin(), sorted_before.end());
  std::sort(sorted_after.begin(), sorted_after.end());
  EXPECT_EQ(sorted_after, sorted_before);
}

TEST(FilesBbsOrder, GivesTheOldPositionOfEachLine) {
  const std::vector<std::string> lines = {entry("B.ZIP", "1", "B"), "A", entry("C.ZIP", "1", "C")};
  EXPECT_EQ(files_bbs_order(lines), (std::vector<std::size_t>{1, 0, 2}));
}

}  // namespace
}  // namespace tovask::testing
