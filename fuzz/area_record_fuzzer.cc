// Area file decoding over files of any length and content.

#include "areas/area_file.h"
#include "fuzz_support.h"

using namespace tovask;

// Reads arbitrary bytes as an area file, in chunks whose size depends on the input's length, and
// checks every record, including number 0 and the one past the last, against the same bytes picked
// straight from the input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  AreaFile areas(std::make_unique<fuzz::MemoryInput>(bytes, 1 + size % 97, FileName{"A", "A"}));
  const std::size_t whole = size / kAreaRecordSize;
  TOVASK_FUZZ_CHECK(static_cast<std::size_t>(areas.record_count()) ==
                    whole + (size % kAreaRecordSize >= 111 ? 1 : 0));
  for (int n = 0; n <= areas.record_count() + 1; ++n) {
    const AreaRecord& record = areas.read_area_record(n);
    // Record 0 must be all zeros. A tail under 111 bytes isn't counted, yet the record past the
    // last must still show its bytes, then zeros.
    const std::size_t offset = n >= 1 ? static_cast<std::size_t>(n - 1) * kAreaRecordSize : size;
    for (std::size_t i = 0; i < kAreaRecordSize; ++i) {
      const std::size_t at = offset + i;
      const unsigned char expected = n >= 1 && at < size ? data[at] : 0;
      TOVASK_FUZZ_CHECK(record.bytes[i] == expected);
    }
    const auto level = static_cast<std::int16_t>(record.bytes[1] | record.bytes[2] << 8);
    TOVASK_FUZZ_CHECK(record.security_level() == level);
    TOVASK_FUZZ_CHECK(passes_security(record, static_cast<float>(level)));
    // The level itself passes and half a point less fails, which pins the comparison as "at
    // least".
    TOVASK_FUZZ_CHECK(!passes_security(record, static_cast<float>(level) - 0.5f));
    const std::string name = record.area_name();
    TOVASK_FUZZ_CHECK(name.size() == std::min<std::size_t>(record.bytes[3], 60));
    TOVASK_FUZZ_CHECK(name ==
                      std::string(reinterpret_cast<const char*>(&record.bytes[4]), name.size()));
    TOVASK_FUZZ_CHECK(record.area_path().size() == std::min<std::size_t>(record.bytes[64], 60));
  }
  return 0;
}
