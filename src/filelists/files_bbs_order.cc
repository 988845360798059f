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

// An entry line and the gap it settles in: above the non-entry line at `gap`, or at the end.
struct Placed {
  std::size_t gap;
  PackedKey key;
  std::size_t line;
};

}  // namespace

std::vector<std::size_t> files_bbs_order(const std::vector<std::string>& lines) {
  const std::size_t n = lines.size();
  std::vector<PackedKey> keys(n);
  std::vector<bool> entry(n);
  for (std::size_t i = 0; i < n; ++i) {
    keys[i] = pack_key(lines[i]);
    entry[i] = is_entry_line(lines[i]);
  }

  // An entry line moves down past every line with a smaller key and stops above the first
  // later non-entry line whose key is not smaller. From the end up, `blockers` holds the
  // non-entry lines below that no nearer one with a key at least as great hides: from its back
  // to its front, positions and keys both increase.
  std::vector<Placed> placed;
  std::vector<std::size_t> blockers;
  for (std::size_t i = n; i-- > 0;) {
    if (entry[i]) {
      auto found = std::partition_point(blockers.rbegin(), blockers.rend(),
                                        [&](std::size_t b) { return keys[b] < keys[i]; });
      placed.push_back({found == blockers.rend() ? n : *found, keys[i], i});
    } else {
      while (!blockers.empty() && keys[blockers.back()] <= keys[i]) blockers.pop_back();
      blockers.push_back(i);
    }
  }

  // By gap, within a gap by key; equal keys keep their file order.
  std::reverse(placed.begin(), placed.end());
  std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
    if (a.gap != b.gap) return a.gap < b.gap;
    return a.key < b.key;
  });

  std::vector<std::size_t> order;
  order.reserve(n);
  auto next = placed.begin();
  for (std::size_t i = 0; i <= n; ++i) {
    for (; next != placed.end() && next->gap == i; ++next) order.push_back(next->line);
    if (i < n && !entry[i]) order.push_back(i);
  }
  return order;
}

void order_files_bbs(std::vector<std::string>& lines) {
  const std::vector<std::size_t> order = files_bbs_order(lines);
  std::vector<std::string> ordered;
  ordered.reserve(lines.size());
  for (std::size_t i : order) ordered.push_back(std::move(lines[i]));
  lines = std::move(ordered);
}

}  // namespace tovask
