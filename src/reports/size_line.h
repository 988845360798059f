#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovask {

// The line that reports the output sizes: the listing, the listing and its archive, or (when
// the archive replaced the listing) the archive alone. `archive_only` without archiving gives
// no line.
std::optional<std::string> size_line(std::string_view output_name, bool archive_requested,
                                     bool archive_only, std::uint64_t listing_size,
                                     std::string_view archive_name, std::uint64_t archive_size);

}  // namespace tovask
