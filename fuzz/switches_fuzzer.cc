// The switch parser and the settings report over command tails of any bytes.

#include "fuzz_support.h"
#include "run/run_settings.h"
#include "system/screen_console.h"

using namespace tovask;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string tail(reinterpret_cast<const char*>(data), size);
  RunSettings settings;
  try {
    settings = read_run_settings(tail);
  } catch (const RunError& error) {
    // A number beyond single precision is the one thing a tail can get wrong.
    TOVASK_FUZZ_CHECK(error.number() == kOverflow);
    return 0;
  }
  TOVASK_FUZZ_CHECK(settings.output_name == to_upper_cp437(settings.output_name));
  TOVASK_FUZZ_CHECK(settings.output_name.find('/') == std::string::npos);
  TOVASK_FUZZ_CHECK(settings.dest_path.find('/') == std::string::npos);
  TOVASK_FUZZ_CHECK(settings.archive_batch.find('/') == std::string::npos);
  TOVASK_FUZZ_CHECK(settings.archive_requested || settings.archive_batch.empty());
  ScreenConsole console;
  console.clear_screen();
  write_banner_and_settings(settings, console);
  TOVASK_FUZZ_CHECK(settings == read_run_settings(tail));
  TOVASK_FUZZ_CHECK(!(settings.filemsg_plain && settings.filemsg_with_clr));
  TOVASK_FUZZ_CHECK(settings.pause_seconds != 0);
  TOVASK_FUZZ_CHECK(settings.output_path == settings.dest_path + settings.output_name);
  return 0;
}
