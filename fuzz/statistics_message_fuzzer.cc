// The statistics-block rewrite of a message file of any bytes, against the rule written out:
// every line that starts with " File" becomes the block and the line after it goes; a file
// without one gains an empty line and the block; a Ctrl-Z that is not the last byte and all
// after it follow the last line unchanged.

#include "fuzz_support.h"
#include "reports/area_summary.h"
#include "reports/date_time.h"
#include "reports/statistics_message.h"
#include "system/screen_console.h"

using namespace tovask;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  fuzz::MemoryFiles files;
  files.files["FILEMSG.BBS"] = bytes;
  ScreenConsole console;
  fuzz::FakeClock clock;
  const ReportTotals totals{12, 3, 45678};
  update_statistics_message("filemsg.bbs", totals, "Mar-18-1988", files, console, clock);
  if (bytes.empty()) {
    TOVASK_FUZZ_CHECK(files.files.empty());
    return 0;
  }

  std::vector<std::string> lines = fuzz::rule_lines(bytes, std::string::npos);
  bool found = false;
  for (const auto& line : lines) found = found || line.starts_with(" File");
  if (!found) {
    lines.emplace_back();
    lines.emplace_back(" File");
  }
  const std::string heading =
      " File Area Statistics as of Mar-18-1988 " + make_time_text(clock.text_now());
  const std::string totals_text =
      totals_line(totals.total_files, totals.included_areas, totals.total_bytes);
  std::string expected;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].starts_with(" File")) {
      expected += heading + "\r\n" + totals_text + "\r\n";
      ++i;
    } else {
      expected += lines[i] + "\r\n";
    }
  }
  const std::size_t ctrl_z = bytes.find('\x1A');
  if (ctrl_z != std::string::npos && ctrl_z + 1 < bytes.size()) expected += bytes.substr(ctrl_z);
  TOVASK_FUZZ_CHECK(files.files["FILEMSG.BBS"] == expected);
  return 0;
}
