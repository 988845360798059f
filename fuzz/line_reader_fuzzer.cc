// The line reader against the rule written out byte by byte, at every buffer size, and the bytes
// it hands over from the Ctrl-Z that ends the file.

#include "fuzz_support.h"
#include "system/text_file.h"

using namespace tovask;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses how many bytes each read hands out, so lines cross reads anywhere.
  const std::size_t chunk = 1 + data[0] % 64;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  // A rewrite keeps everything from the first Ctrl-Z on, unless the Ctrl-Z is the last byte.
  const std::size_t ctrl_z = bytes.find(kCtrlZ);
  const std::string after =
      ctrl_z == std::string::npos || ctrl_z + 1 == bytes.size() ? "" : bytes.substr(ctrl_z);
  for (bool whole : {false, true}) {
    TextReader reader(std::make_unique<fuzz::MemoryInput>(bytes, chunk, FileName{"F", "F"}));
    std::vector<std::string> lines;
    std::string line;
    while (whole ? reader.read_whole_line(line) : reader.read_text_line(line)) {
      TOVASK_FUZZ_CHECK(whole || line.size() <= kMaxLineLength);
      lines.push_back(line);
    }
    TOVASK_FUZZ_CHECK(!reader.read_text_line(line));
    TOVASK_FUZZ_CHECK(lines == fuzz::rule_lines(bytes, whole ? std::string::npos : kMaxLineLength));
    TOVASK_FUZZ_CHECK(reader.read_after_ctrl_z() == after);
  }
  // The lines as views of the reader's buffer: the same lines.
  TextReader reader(std::make_unique<fuzz::MemoryInput>(bytes, chunk, FileName{"F", "F"}));
  std::vector<std::string> views;
  std::string_view view;
  while (reader.next_text_line(view)) views.emplace_back(view);
  TOVASK_FUZZ_CHECK(views == fuzz::rule_lines(bytes, kMaxLineLength));
  TOVASK_FUZZ_CHECK(reader.read_after_ctrl_z() == after);
  return 0;
}
