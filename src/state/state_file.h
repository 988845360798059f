#pragma once

#include <string_view>

#include "state/entry_index.h"

namespace tovask {

// The state file (EntryState::read, read_host_file and write): tab-separated text, a header
// line and then one line an entry: area path, file name, size text, first-seen date
// (YYYY-MM-DD, or kBeforeTracking for an entry seen before tracking began) and last-seen date,
// grouped by area path in byte order.

// The header line of the state file, and the mark of a first-seen date before tracking began.
inline constexpr std::string_view kStateHeader = "area\tname\tsize\tfirst_seen\tlast_seen";
inline constexpr std::string_view kBeforeTracking = "-";

}  // namespace tovask
