#pragma once

// The FILES.BBS order done literally, as references for the tests and the fuzz target: the old
// exchange sort and the block rule, each the plain way.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "filelists/entry_line.h"

namespace tovask::testing {

// The sort key (the first 12 bytes) of `a` is greater than `b`'s: unsigned bytes, the longer
// key greater on a common prefix.
inline bool key_greater_than(std::string_view a, std::string_view b) {
  const std::string_view ka = a.substr(0, 12);
  const std::string_view kb = b.substr(0, 12);
  for (std::size_t i = 0; i < ka.size() && i < kb.size(); ++i) {
    const auto x = static_cast<unsigned char>(ka[i]);
    const auto y = static_cast<unsigned char>(kb[i]);
    if (x != y) return x > y;
  }
  return ka.size() > kb.size();
}

// The exchange sort as the board used to run it: bubble passes over a shrinking range, ending
// after the first pass without an exchange; an entry line was exchanged with the line after it
// while its key was greater. Only the upper line of a pair was tested for being an entry line.
// On files made only of one-line entries (and the appended names) the block order must agree.
inline void exchange_sort_files_bbs(std::vector<std::string>& lines) {
  const std::size_t n = lines.size();
  for (std::size_t pass = 1; pass <= n; ++pass) {
    bool swapped = false;
    for (std::size_t k = 0; k + pass < n; ++k) {
      if (is_entry_line(lines[k]) && key_greater_than(lines[k], lines[k + 1])) {
        std::swap(lines[k], lines[k + 1]);
        swapped = true;
      }
    }
    if (!swapped) break;
  }
}

// The block order done the plain way: cut the file into fixed lines and blocks, then bubble
// each run of neighbouring blocks into key order (only a greater key passes, so equal keys keep
// their order).
inline std::vector<std::string> block_sorted(const std::vector<std::string>& lines,
                                             std::size_t first_appended) {
  struct Piece {
    bool fixed;
    std::vector<std::string> lines;
  };
  std::vector<Piece> pieces;
  bool in_block = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const bool described_like =
        !line.empty() && (line[0] == ' ' || line[0] == '\t' || line[0] == '|');
    const bool digit_21 = line.size() >= 21 && line[20] >= '0' && line[20] <= '9';
    if (i >= first_appended || (digit_21 && !described_like)) {
      pieces.push_back({false, {line}});
      in_block = true;
    } else if (in_block && described_like) {
      pieces.back().lines.push_back(line);
    } else {
      pieces.push_back({true, {line}});
      in_block = false;
    }
  }
  auto key_greater = [](const Piece& a, const Piece& b) {
    return key_greater_than(a.lines[0], b.lines[0]);
  };
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (std::size_t k = 0; k + 1 < pieces.size(); ++k) {
      if (!pieces[k].fixed && !pieces[k + 1].fixed && key_greater(pieces[k], pieces[k + 1])) {
        std::swap(pieces[k], pieces[k + 1]);
        swapped = true;
      }
    }
  }
  std::vector<std::string> sorted;
  for (const Piece& piece : pieces)
    sorted.insert(sorted.end(), piece.lines.begin(), piece.lines.end());
  return sorted;
}

}  // namespace tovask::testing
