#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tovask {

// A file that a run writes and reads back while it works (what does not fit in memory,
// spilled): never a name anyone sees, gone when it is dropped or the process ends.
class ScratchFile {
 public:
  virtual ~ScratchFile() = default;
  // Appends `bytes`. A write error (a full disk) throws RunError.
  virtual void write(std::string_view bytes) = 0;
  // Up to `n` bytes at `offset`; fewer at the end. Reads see every byte written before.
  virtual std::size_t read_at(std::uint64_t offset, char* buffer, std::size_t n) = 0;
  virtual std::uint64_t size() const = 0;
};

// A scratch file held in memory: for tests, and for platforms without a better one.
std::unique_ptr<ScratchFile> memory_scratch_file();

// A scratch file through the C library, for a host without a better one: a file of a hidden
// name in `host_dir` (".scratch-N"), removed when dropped (one a killed run left is the
// directory owner's to clear). A file that cannot be made, written or read is RunError.
std::unique_ptr<ScratchFile> stdio_scratch_file(std::string_view host_dir);

}  // namespace tovask
