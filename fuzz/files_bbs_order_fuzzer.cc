// The FILES.BBS order placed directly, against the exchange sort done literally: pass after
// pass, an entry line exchanged with the line after it while its key is greater.

#include "filelists/entry_line.h"
#include "filelists/files_bbs_order.h"
#include "fuzz_support.h"

using namespace tovask;

namespace {

bool key_greater(std::string_view a, std::string_view b) {
  const std::string_view ka = entry_key(a);
  const std::string_view kb = entry_key(b);
  const std::size_t common = std::min(ka.size(), kb.size());
  for (std::size_t i = 0; i < common; ++i) {
    const auto x = static_cast<unsigned char>(ka[i]);
    const auto y = static_cast<unsigned char>(kb[i]);
    if (x != y) return x > y;
  }
  return ka.size() > kb.size();
}

void exchange_sort(std::vector<std::string>& lines) {
  const std::size_t n = lines.size();
  for (std::size_t j = 1; j <= n; ++j) {
    bool swapped = false;
    for (std::size_t k = 1; k + j <= n; ++k) {
      if (is_entry_line(lines[k - 1]) && key_greater(lines[k - 1], lines[k])) {
        std::swap(lines[k - 1], lines[k]);
        swapped = true;
      }
    }
    if (!swapped) break;
  }
}

// Lines from a few bytes each, so that entry lines, short lines, equal keys and keys that are
// prefixes of one another all come up often.
std::vector<std::string> make_lines(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i + 1 < size && lines.size() < 400; i += 2) {
    const std::uint8_t shape = data[i];
    const std::uint8_t letter = data[i + 1];
    std::string line;
    const std::size_t key_length = shape % 14;  // up to 13: one beyond the key
    for (std::size_t k = 0; k < key_length; ++k) {
      line += k == 0 ? static_cast<char>(letter) : static_cast<char>('A' + (letter + k) % 3);
    }
    switch (shape >> 4) {
      case 0:
      case 1:
      case 2:
      case 3:
      case 4:
      case 5:
      case 6:
      case 7:
        line.resize(20, ' ');
        line += static_cast<char>('0' + shape % 10);  // an entry line
        line += "  03-01-88  x";
        break;
      case 8:
      case 9:
        line.resize(20, ' ');
        line += "x";  // 21 characters, not an entry
        break;
      default:
        break;  // a short line
    }
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> lines = make_lines(data, size);
  std::vector<std::string> expected = lines;
  exchange_sort(expected);
  std::vector<std::string> placed = lines;
  order_files_bbs(placed);
  TOVASK_FUZZ_CHECK(placed == expected);
  const std::vector<std::size_t> order = files_bbs_order(lines);
  TOVASK_FUZZ_CHECK(order.size() == lines.size());
  for (std::size_t i = 0; i < order.size(); ++i) TOVASK_FUZZ_CHECK(lines[order[i]] == expected[i]);
  return 0;
}
