/*
 * Splits a DOS path into drive and names, and refuses bad ones with an error that carries the
 * whole path. Nothing here touches the disk.
 */
#include "system/dos_path.h"

#include <string_view>

#include "system/run_error.h"

namespace tovask {

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Control characters and "*:<>?| may not stand in a DOS name.
bool forbidden_in_name(char c) {
  // Without the cast, bytes from 128 up would be negative where char is signed, and accented
  // letters would be refused.
  if (static_cast<unsigned char>(c) < 32) return true;
  switch (c) {
    case '"':
    case '*':
    case ':':
    case '<':
    case '>':
    case '?':
    case '|':
      return true;
    default:
      return false;
  }
}

[[noreturn]] void bad_name(std::string_view dos_path) {
  throw RunError(kBadFileName, error_text(kBadFileName), std::string(dos_path));
}

}  // namespace

DosPath parse_dos_path(std::string_view dos_path) {
  DosPath path;
  std::string_view rest = dos_path;
  if (rest.size() >= 2 && is_letter(rest[0]) && rest[1] == ':') {
    // Clears the lower-case bit, 'c' (0x63) to 'C' (0x43); right for letters only, which the test
    // above ensures.
    path.drive = static_cast<char>(rest[0] & ~0x20);
    rest.remove_prefix(2);
  }
  // Also refuses a bare "C:".
  if (rest.empty() || is_separator(rest.back())) bad_name(dos_path);
  std::size_t start = 0;
  while (start < rest.size()) {
    std::size_t end = start;
    while (end < rest.size() && !is_separator(rest[end])) {
      if (forbidden_in_name(rest[end])) bad_name(dos_path);
      ++end;
    }
    // A leading separator leaves no trace: "C:\A" and "C:A" give the same result.
    if (end > start) path.names.emplace_back(rest.substr(start, end - start));
    start = end + 1;
  }
  return path;
}

}  // namespace tovask
