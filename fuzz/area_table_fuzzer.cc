// The area table's TSV over texts of any bytes: refused with a line, or the bytes of whole
// records.

#include "fuzz_support.h"
#include "run/area_table.h"

using namespace tovask;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view tsv(reinterpret_cast<const char*>(data), size);
  try {
    const std::string bytes = area_file_from_tsv(tsv);
    TOVASK_FUZZ_CHECK(bytes.size() % kAreaRecordSize == 0);
    TOVASK_FUZZ_CHECK(bytes.size() / kAreaRecordSize <= static_cast<std::size_t>(kMaxAreaRecords));
  } catch (const AreaTsvError& error) {
    TOVASK_FUZZ_CHECK(error.line() >= 1);
  }
  return 0;
}
