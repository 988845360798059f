// Template filling and number text over any numbers and texts.

#include <cmath>
#include <cstring>

#include "fuzz_support.h"
#include "reports/templates.h"

using namespace tovask;

namespace {

// The first byte modulo 3 picks the form: 0 takes a double's raw bytes, 1 a float's, 2 an integer;
// with too few bytes left for the first two, an integer is taken instead. Raw bits can make a NaN
// or an infinity, so the caller has to test for them.
double take_number(const std::uint8_t*& data, std::size_t& size) {
  if (size == 0) return 0;
  const std::uint8_t kind = *data++;
  --size;
  if (kind % 3 == 0 && size >= sizeof(double)) {
    double value;
    std::memcpy(&value, data, sizeof value);
    data += sizeof value;
    size -= sizeof value;
    return value;
  }
  if (kind % 3 == 1 && size >= sizeof(float)) {
    float value;
    std::memcpy(&value, data, sizeof value);
    data += sizeof value;
    size -= sizeof value;
    return value;
  }
  // Fewer than four bytes may be left; the ones not copied stay zero.
  std::int32_t value = 0;
  const std::size_t n = std::min<std::size_t>(size, sizeof value);
  std::memcpy(&value, data, n);
  data += n;
  size -= n;
  return value;
}

// The first byte modulo 80 asks for a length, capped by what follows it: a byte of 200 asks for
// 40, but with 11 bytes left the text gets 10. At size 0 nothing is read and the text is empty.
std::string take_text(const std::uint8_t*& data, std::size_t& size) {
  const std::size_t n = size == 0 ? 0 : std::min<std::size_t>(size - 1, *data % 80);
  std::string text(reinterpret_cast<const char*>(data) + (size ? 1 : 0), n);
  data += n + (size ? 1 : 0);
  size -= n + (size ? 1 : 0);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const double a = take_number(data, size);
  const double b = take_number(data, size);
  const double c = take_number(data, size);
  const std::string s = take_text(data, size);
  const std::string t = take_text(data, size);

  for (double value : {a, b, c}) {
    if (!std::isfinite(value)) continue;
    const std::string text = number_text(value);
    TOVASK_FUZZ_CHECK(!text.empty() && (text[0] == ' ' || text[0] == '-'));
    // Minus zero is not below zero, so its text must start with a space.
    TOVASK_FUZZ_CHECK((text[0] == '-') == (value < 0));
    // Below 1e16 the cast to long long cannot overflow, and -42 must read as the sign, then
    // exactly the digits of 42.
    if (value == std::trunc(value) && std::fabs(value) < 1e16) {
      const long long whole = static_cast<long long>(std::fabs(value));
      TOVASK_FUZZ_CHECK(text.substr(1) == std::to_string(whole));
    }
    TOVASK_FUZZ_CHECK(console_number(value) == text + " ");
  }
  if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c)) return 0;

  // Each template's line is exactly as long as the template unless a numeric field overflows.
  const std::string lines[] = {
      fill_template(area_line_template, {a, s, b, ")", t}),
      fill_template(kilobytes_line_template, {a, s, b, ")", t}),
      fill_template(totals_line_template, {a, s, b, t, c, "KB Online."}),
      fill_template(listing_entry_template, {s, a, t, "description"}),
      fill_template(archive_entry_template, {s, a, t, "description"}),
  };
  const std::string_view pictures[] = {area_line_template, kilobytes_line_template,
                                       totals_line_template, listing_entry_template,
                                       archive_entry_template};
  for (int i = 0; i < 5; ++i) {
    // A '%' in s or t lifts the length check too, even when the finished line does not show it.
    const bool overflow = lines[i].find('%') != std::string::npos;
    TOVASK_FUZZ_CHECK(overflow || lines[i].size() == pictures[i].size() ||
                      (s + t).find('%') != std::string::npos);
  }
  return 0;
}
