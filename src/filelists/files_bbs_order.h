#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tovask {

// The order the FILES.BBS sort gives, as positions: result[i] is the original index of the line
// that ends at i. `first_appended` is the index of the first line the update appended (the bare
// names of the archive and the listing, at the end); lines.size() when it appended none.
//
// The sort keeps each file with its description and each section with its files. An entry line
// whose first character is not a blank, a tab or '|' begins a block, and so does every appended
// line; the lines right after it that begin with a blank, a tab or '|' are its description and
// belong to the block. Every other line (a heading, a separator, an empty line, a comment, a
// description that follows no block) is fixed: it keeps its place, and no block moves across
// it. Between two fixed lines the blocks stand in stable order of their first line's key (the
// first 12 characters, unsigned bytes, the shorter key smaller on a common prefix); a block
// moves whole. O(n log n).
std::vector<std::size_t> files_bbs_order(const std::vector<std::string>& lines,
                                         std::size_t first_appended);

// The lines themselves put in that order.
void order_files_bbs(std::vector<std::string>& lines, std::size_t first_appended);

// The original indices of the lines that `order` puts in another place, ascending; empty when
// the sort leaves every line where it was.
std::vector<std::size_t> moved_lines(const std::vector<std::size_t>& order);

}  // namespace tovask
