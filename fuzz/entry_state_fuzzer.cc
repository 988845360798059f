// The state file's reader over files of any bytes, read in pieces of any size: refused with
// error 5, or a state whose written form reads back to itself.

#include "fuzz_support.h"
#include "state/state_file.h"

using namespace tovask;

namespace {

std::string written(const EntryState& state) {
  fuzz::MemoryFiles files;
  auto out = files.create_replacement("out.tsv");
  state.write(*out);
  out->close();
  return files.files["OUT.TSV"];
}

EntryState read_state(const std::string& bytes, std::size_t chunk) {
  fuzz::MemoryInput input(bytes, chunk, FileName{"state.tsv", "/srv/state.tsv"});
  EntryState state = EntryState::read(input);
  // The first day a date can name: no entry read is old enough to be forgotten on writing.
  state.start_run(CalendarDate{1, 1, 1}, CalendarDate{1, 1, 1});
  return state;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses how many bytes each read hands out, so lines cross reads anywhere.
  const std::size_t chunk = 1 + data[0] % 64;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::optional<EntryState> state;
  try {
    state = read_state(bytes, chunk);
  } catch (const RunError& error) {
    TOVASK_FUZZ_CHECK(error.number() == kIllegalFunctionCall);
    TOVASK_FUZZ_CHECK(error.dos_name() == "state.tsv");
    return 0;
  }
  // Read: no line was longer than the longest an entry writes (594 bytes and a CR).
  for (std::size_t begin = 0; begin < bytes.size();) {
    const std::size_t end = std::min(bytes.find('\n', begin), bytes.size());
    TOVASK_FUZZ_CHECK(end - begin <= 595);
    begin = end + 1;
  }
  TOVASK_FUZZ_CHECK(!state->first_run());
  const std::string text = written(*state);
  const EntryState again = read_state(text, chunk);
  TOVASK_FUZZ_CHECK(again.entry_count() == state->entry_count());
  TOVASK_FUZZ_CHECK(again.before_tracking_count() == state->before_tracking_count());
  TOVASK_FUZZ_CHECK(again.oldest_first_seen() == state->oldest_first_seen());
  TOVASK_FUZZ_CHECK(written(again) == text);
  return 0;
}
