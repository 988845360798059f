// The FILES.BBS order against two references done literally: on any file, the block rule
// (files with their description lines, fixed lines in place, each run of blocks bubbled into
// key order); on a file of one-line entries and the appended names, the old exchange sort
// (pass after pass, an entry line exchanged with the line after it while its key is greater).

#include "filelists/entry_line.h"
#include "filelists/files_bbs_order.h"
#include "fuzz_support.h"

using namespace tovask;

namespace {

bool key_greater(std::string_view a, std::string_view b) {
  const std::string_view ka = a.substr(0, 12);
  const std::string_view kb = b.substr(0, 12);
  const std::size_t common = std::min(ka.size(), kb.size());
  for (std::size_t i = 0; i < common; ++i) {
    const auto x = static_cast<unsigned char>(ka[i]);
    const auto y = static_cast<unsigned char>(kb[i]);
    if (x != y) return x > y;
  }
  return ka.size() > kb.size();
}

bool digit_in_column_21(std::string_view line) {
  return line.size() >= 21 && line[20] >= '0' && line[20] <= '9';
}

bool describes(char first) { return first == ' ' || first == '\t' || first == '|'; }

bool begins_like_description(std::string_view line) { return !line.empty() && describes(line[0]); }

void exchange_sort(std::vector<std::string>& lines) {
  const std::size_t n = lines.size();
  for (std::size_t j = 1; j <= n; ++j) {
    bool swapped = false;
    for (std::size_t k = 1; k + j <= n; ++k) {
      if (digit_in_column_21(lines[k - 1]) && key_greater(lines[k - 1], lines[k])) {
        std::swap(lines[k - 1], lines[k]);
        swapped = true;
      }
    }
    if (!swapped) break;
  }
}

std::vector<std::string> block_sort(const std::vector<std::string>& lines,
                                    std::size_t first_appended) {
  struct Piece {
    bool fixed;
    std::vector<std::string> lines;
  };
  std::vector<Piece> pieces;
  bool in_block = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i >= first_appended ||
        (digit_in_column_21(lines[i]) && !begins_like_description(lines[i]))) {
      pieces.push_back({false, {lines[i]}});
      in_block = true;
    } else if (in_block && begins_like_description(lines[i])) {
      pieces.back().lines.push_back(lines[i]);
    } else {
      pieces.push_back({true, {lines[i]}});
      in_block = false;
    }
  }
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (std::size_t k = 0; k + 1 < pieces.size(); ++k) {
      if (!pieces[k].fixed && !pieces[k + 1].fixed &&
          key_greater(pieces[k].lines[0], pieces[k + 1].lines[0])) {
        std::swap(pieces[k], pieces[k + 1]);
        swapped = true;
      }
    }
  }
  std::vector<std::string> sorted;
  for (const Piece& p : pieces) sorted.insert(sorted.end(), p.lines.begin(), p.lines.end());
  return sorted;
}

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
      if (appended == 2 && key_greater(lines[first_appended], lines[first_appended + 1])) {
        std::swap(lines[first_appended], lines[first_appended + 1]);
      }
    }

    std::vector<std::string> expected = all_entries ? lines : block_sort(lines, first_appended);
    if (all_entries) exchange_sort(expected);
    std::vector<std::string> placed = lines;
    order_files_bbs(placed, first_appended);
    TOVASK_FUZZ_CHECK(placed == expected);
    if (all_entries) TOVASK_FUZZ_CHECK(block_sort(lines, first_appended) == expected);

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
