#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tovask {

// The order the FILES.BBS exchange sort gives: an entry line is exchanged with the line after it
// while its key (the first 12 characters, unsigned bytes, the shorter key smaller on a tie) is
// greater; only the upper line of a pair is tested for being an entry line. Every order of
// exchanges ends in the same lines, so the result is computed directly in O(n log n): each entry
// line lands directly above the first later non-entry line whose key is not smaller than its
// own (or at the end), the entry lines of one such gap in stable key order, and the non-entry
// lines keep their order.
void order_files_bbs(std::vector<std::string>& lines);

// The same order as positions: result[i] is the original index of the line that ends at i.
std::vector<std::size_t> files_bbs_order(const std::vector<std::string>& lines);

}  // namespace tovask
