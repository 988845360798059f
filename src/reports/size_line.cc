/*
 * Words the closing sentence about output sizes, choosing the files to name from the two archive
 * flags.
 */
#include "reports/size_line.h"

#include "reports/templates.h"

namespace tovask {

namespace {

// No blank follows "is" because number_text() puts one before a number that is not negative:
// "A.TXT is 1234 Bytes".
std::string sized(std::string_view name, std::uint64_t size) {
  return std::string(name) + " is" + number_text(static_cast<double>(size)) + " Bytes";
}

}  // namespace

std::optional<std::string> size_line(std::string_view output_name, bool archive_requested,
                                     bool archive_only, std::uint64_t listing_size,
                                     std::string_view archive_name, std::uint64_t archive_size) {
  if (archive_requested && archive_only) return sized(archive_name, archive_size) + ".";
  if (archive_requested) {
    return sized(output_name, listing_size) + " and " + sized(archive_name, archive_size) + ".";
  }
  if (archive_only) return std::nullopt;
  return sized(output_name, listing_size) + ".";
}

}  // namespace tovask
