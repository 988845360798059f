// The FILES.BBS order against two references done literally: on any file, the block rule
// (files with their description lines, fixed lines in place, each run of blocks bubbled into
// key order); on a file of one-line entries and the appended names, the old exchange sort
// (pass after pass, an entry line exchanged with the line after it while its key is greater).

#include "filelists/entry_line.h"
#include "filelists/files_bbs_order.h"
#include "fuzz_support.h"
#include "support/files_bbs_reference.h"

using namespace tovask;

namespace {

bool describes(char first) { return first == ' ' || first == '\t' || first == '|'; }

// A name of up to 13 characters from a few letters, so that keys collide and are prefixes of
// one another; the first character is the fuzzer's own byte.
std::string name(std::uint8_t first, std::size_t length) {
  std::string text;
  for (std::size_t k = 0; k < length; ++k) {
    text += k == 0 ? static_cast<char>(first) : static_cast<char>('A' + (first + k) % 3);
  }
  return text;
}

std::string entry_of(std::string text, std::uint8_t shape) {
  text.resize(20, ' ');
  text += static_cast<char>('0' + shape % 10);
  text += "  03-01-88  x";
  return text;
}

// A file from pairs of bytes (shape, first letter). All entries: every line a one-line entry
// whose first character is not a blank, a tab or '|'.
std::vector<std::string> make_lines(const std::uint8_t* data, std::size_t size, bool all_entries) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i + 1 < size && lines.size() < 400; i += 2) {
    const std::uint8_t shape = data[i];
    std::uint8_t letter = data[i + 1];
    const std::size_t length = shape % 14;  // up to 13: one beyond the key
    if (all_entries) {
      if (describes(static_cast<char>(letter))) letter = 'M';
      lines.push_back(entry_of(name(letter, std::max<std::size_t>(length, 1)), shape));
      continue;
    }
    switch (shape >> 4) {
      case 0:
      case 1:
      case 2:
      case 3:
      case 4:
      case 5:
        lines.push_back(entry_of(name(letter, length), shape));  // first byte any: may describe
        break;
      case 6:
      case 7:
        lines.push_back(std::string(1, " \t|"[letter % 3]) + std::string(shape % 33, ' ') +
                        name('d', length));  // a description
        break;
      case 8:
      case 9: {
        std::string line = name(letter, length);
        line.resize(20, ' ');
        lines.push_back(line + "x");  // 21 characters, not an entry
        break;
      }
      case 10:
        lines.push_back("---- " + name(letter, length) + " ----");  // a heading
        break;
      case 11:
        lines.emplace_back();
        break;
      default:
        lines.push_back(name(letter, length));  // a short line
        break;
    }
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte: how many of the last lines the update appended (bare names).
  const std::size_t appended_wanted = data[0] % 3;
  ++data;
  --size;

  for (bool all_entries : {false, true}) {
    std::vector<std::string> lines = make_lines(data, size, all_entries);
    const std::size_t appended = std::min(appended_wanted, lines.size());
    const std::size_t first_appended = lines.size() - appended;
    // Line i was made from the pair at 2i; an appended line is that pair's bare name.
    for (std::size_t i = first_appended; i < lines.size(); ++i) {
      char first = static_cast<char>(data[2 * i + 1]);
      if (all_entries && describes(first)) first = 'M';
      lines[i] = name(static_cast<std::uint8_t>(first), 1 + data[2 * i] % 13);
    }
    if (all_entries) {
      // The archive's name before the listing's, the archive's never the greater: the one case
      // where the old order put a greater name first is not the old order's to judge.
      if (appended == 2 &&
          testing::key_greater_than(lines[first_appended], lines[first_appended + 1])) {
        std::swap(lines[first_appended], lines[first_appended + 1]);
      }
    }

    std::vector<std::string> expected =
        all_entries ? lines : testing::block_sorted(lines, first_appended);
    if (all_entries) testing::exchange_sort_files_bbs(expected);
    std::vector<std::string> placed = lines;
    order_files_bbs(placed, first_appended);
    TOVASK_FUZZ_CHECK(placed == expected);
    if (all_entries) TOVASK_FUZZ_CHECK(testing::block_sorted(lines, first_appended) == expected);

    const std::vector<std::size_t> order = files_bbs_order(lines, first_appended);
    TOVASK_FUZZ_CHECK(order.size() == lines.size());
    for (std::size_t i = 0; i < order.size(); ++i)
      TOVASK_FUZZ_CHECK(lines[order[i]] == expected[i]);
    // The moved lines are exactly those whose place changes, each once, ascending.
    std::vector<std::size_t> place(order.size());
    for (std::size_t at = 0; at < order.size(); ++at) place[order[at]] = at;
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < place.size(); ++i) {
      if (place[i] != i) changed.push_back(i);
    }
    TOVASK_FUZZ_CHECK(moved_lines(order) == changed);
    TOVASK_FUZZ_CHECK(!changed.empty() || expected == lines);
  }
  return 0;
}
