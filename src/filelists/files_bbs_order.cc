#include "filelists/files_bbs_order.h"

#include <algorithm>
#include <compare>
#include <cstdint>
#include <string_view>

#include "filelists/entry_line.h"

namespace tovask {

namespace {

// An entry key (at most 12 bytes) as numbers that order like the bytes themselves: unsigned,
// and on a common-prefix tie the shorter key first. The zero bytes that pad a short key tie
// with real zero bytes, and the length then decides, as a shorter prefix should.
struct PackedKey {
  std::uint64_t high = 0;  // bytes 1 to 8, the first the most significant
  std::uint32_t low = 0;   // bytes 9 to 12
  std::uint32_t length = 0;
  auto operator<=>(const PackedKey&) const = default;
};

PackedKey pack_key(std::string_view line) {
  const std::string_view key = entry_key(line);
  PackedKey packed;
  packed.length = static_cast<std::uint32_t>(key.size());
  for (std::size_t i = 0; i < 12; ++i) {
    const std::uint64_t byte = i < key.size() ? static_cast<unsigned char>(key[i]) : 0;
    if (i < 8) {
      packed.high = packed.high << 8 | byte;
    } else {
      packed.low = static_cast<std::uint32_t>(packed.low << 8 | byte);
    }
  }
  return packed;
}

// A file's lines: its entry (or appended) line and the description lines under it.
struct Block {
  PackedKey key;
  std::size_t first;
  std::size_t end;  // one past its last line
};

}  // namespace

std::vector<std::size_t> files_bbs_order(const std::vector<std::string>& lines,
                                         std::size_t first_appended) {
  const std::size_t n = lines.size();
  std::vector<std::size_t> order;
  order.reserve(n);
  // The blocks since the last fixed line; a fixed line (or the end) puts them in order.
  std::vector<Block> run;
  auto close_run = [&] {
    auto by_key = [](const Block& a, const Block& b) { return a.key < b.key; };
    // An already sorted file, the usual case, costs one look at each block.
    if (!std::is_sorted(run.begin(), run.end(), by_key)) {
      std::stable_sort(run.begin(), run.end(), by_key);
    }
    for (const Block& block : run) {
      for (std::size_t i = block.first; i < block.end; ++i) order.push_back(i);
    }
    run.clear();
  };
  for (std::size_t i = 0; i < n;) {
    if (i >= first_appended || begins_entry_block(lines[i])) {
      // An appended line is never another block's description.
      std::size_t end = i + 1;
      while (end < n && end < first_appended && is_continuation_line(lines[end])) ++end;
      run.push_back({pack_key(lines[i]), i, end});
      i = end;
    } else {
      close_run();
      order.push_back(i);
      ++i;
    }
  }
  close_run();
  return order;
}

void order_files_bbs(std::vector<std::string>& lines, std::size_t first_appended) {
  const std::vector<std::size_t> order = files_bbs_order(lines, first_appended);
  std::vector<std::string> ordered;
  ordered.reserve(lines.size());
  for (std::size_t i : order) ordered.push_back(std::move(lines[i]));
  lines = std::move(ordered);
}

std::vector<std::size_t> moved_lines(const std::vector<std::size_t>& order) {
  std::vector<std::size_t> moved;
  for (std::size_t at = 0; at < order.size(); ++at) {
    if (order[at] != at) moved.push_back(order[at]);
  }
  std::sort(moved.begin(), moved.end());
  return moved;
}

}  // namespace tovask
