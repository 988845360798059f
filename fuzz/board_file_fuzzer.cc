// The board file over texts of any bytes: read, or refused with its place, and never a place
// where the TOML reader's own code goes astray (the sanitizers of the fuzz build watch it).

#include "fuzz_support.h"
#include "run/board_file.h"
#include "run/toml_guard.h"

using namespace tovask;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // Only a character outside ASCII is ever refused before the TOML reader sees the text.
  const bool ascii = std::none_of(text.begin(), text.end(), [](char c) { return c & 0x80; });
  TOVASK_FUZZ_CHECK(!ascii || !find_unsafe_character(text));
  try {
    (void)read_board_file(text, "b.toml", "/srv/bbs");
  } catch (const RunError& error) {
    // Every fault is error 5 with the file, a line and a column.
    TOVASK_FUZZ_CHECK(error.number() == kIllegalFunctionCall);
    const std::string& reason = error.reason();
    TOVASK_FUZZ_CHECK(reason.starts_with("b.toml:"));
    std::size_t at = 7;
    for (int part = 0; part < 2; ++part) {
      const std::size_t digits = reason.find_first_not_of("0123456789", at);
      TOVASK_FUZZ_CHECK(digits != std::string::npos && digits > at && reason[digits] == ':');
      TOVASK_FUZZ_CHECK(reason[at] != '0');
      at = digits + 1;
    }
  }
  return 0;
}
