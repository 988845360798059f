/*
 * Passes lines to the console until the stream is closed. The device name is checked but not kept.
 */
#include "system/console_stream.h"

#include <stdexcept>

#include "system/cp437.h"
#include "system/run_error.h"

namespace tovask {

// Holds a reference, so the console must outlive the stream.
ConsoleStream::ConsoleStream(Console& console, std::string_view device_name) : console_(console) {
  if (!equal_ignoring_case(device_name, "SCRN:")) {
    throw RunError(kDeviceUnavailable, "Device unavailable", std::string(device_name));
  }
}

void ConsoleStream::write_line(std::string_view text) {
  if (!open_) throw std::logic_error("Console stream written after it was closed");
  console_.write(text);
  console_.end_line();
}

}  // namespace tovask
