#pragma once

#include <string>
#include <string_view>

#include "system/console.h"

namespace tovask {

// The console opened like a file under its device name, for a pass that writes a section of
// lines either to a file or to the screen.
class ConsoleStream {
 public:
  // Only the screen device "SCRN:" (any case) opens; another name is RunError 68.
  ConsoleStream(Console& console, std::string_view device_name);

  // The line and CR LF. After close(): std::logic_error.
  void write_line(std::string_view text);
  void close() { open_ = false; }
  bool is_open() const { return open_; }

 private:
  Console& console_;
  bool open_ = true;
};

}  // namespace tovask
