#include "system/interrupt_cleanup.h"
#include "system/interrupt_cleanup_host.h"

#include "system/windows_api.h"

#include <cstdint>

namespace tovask {

void remove_file_from_handler(const char* host_path) {
  // UTF-8, as windows_files.cc registers every temporary (code page 437 could not name one
  // beside a host path's file); converted on the stack.
  wchar_t wide[kTemporaryPathCapacity];
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, host_path, -1, wide, kTemporaryPathCapacity);
  if (length > 0) ::DeleteFileW(wide);
}

void write_console_from_handler(const char* bytes, std::size_t size) {
  const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (output == nullptr || output == INVALID_HANDLE_VALUE) return;
  while (size > 0) {
    DWORD written = 0;
    const DWORD chunk = size > 65536 ? 65536 : static_cast<DWORD>(size);
    if (!::WriteFile(output, bytes, chunk, &written, nullptr) || written == 0) return;
    bytes += written;
    size -= written;
  }
}

// The group registered on Windows is the handle of the job the batch runs in
// (windows_shell.cc): ending the job ends the batch's interpreter and every program it
// started, at once. The batch shares the run's console, and would otherwise stop at its own
// "Terminate batch job (Y/N)?" on the Ctrl-C that stops the run.
void stop_batch_from_handler(int group, int signal_number) {
  HANDLE job = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(group));
  ::TerminateJobObject(job, static_cast<UINT>(128 + signal_number));
}

StopSignalsBlocked::StopSignalsBlocked() : saved_mask_{} {}

StopSignalsBlocked::~StopSignalsBlocked() = default;

}  // namespace tovask
