#pragma once

#include <cstddef>

namespace tovask {

// What clean_up_after_signal asks of the host, one definition for each platform
// (interrupt_cleanup_posix.cc, interrupt_cleanup_windows.cc). Both are called from a signal
// handler or the console control handler: only async-signal-safe calls, nothing allocated.

// Long enough for any host path the run forms (PATH_MAX on Linux, with its terminating NUL).
constexpr std::size_t kTemporaryPathCapacity = 4096;

// Removes the registered temporary at `host_path` (NUL-terminated, shorter than
// kTemporaryPathCapacity).
void remove_file_from_handler(const char* host_path);

// Writes `size` bytes to standard output (the console), as much of them as it takes.
void write_console_from_handler(const char* bytes, std::size_t size);

// Sends `signal_number` to the batch command's process group `group` (its leader a child of
// ours), waits a few seconds for the group's shell and then kills the group, and terminates
// what the batch left running in it.
void stop_batch_from_handler(int group, int signal_number);

}  // namespace tovask
