#include "system/cp437.h"

namespace tovask {

char to_upper_cp437(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u >= 'a' && u <= 'z') return static_cast<char>(u - 'a' + 'A');
  switch (u) {
    case 132: return static_cast<char>(142);  // a umlaut
    case 148: return static_cast<char>(153);  // o umlaut
    case 129: return static_cast<char>(154);  // u umlaut
    case 130: return static_cast<char>(144);  // e acute
    case 164: return static_cast<char>(165);  // n tilde
    case 134: return static_cast<char>(143);  // a ring
    case 135: return static_cast<char>(128);  // c cedilla
    default: return c;
  }
}

std::string to_upper_cp437(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = to_upper_cp437(c);
  return upper;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (to_upper_cp437(a[i]) != to_upper_cp437(b[i])) return false;
  }
  return true;
}

}  // namespace tovask
