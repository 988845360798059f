#pragma once

#include <optional>
#include <sstream>
#include <string>

#include "run/tovask_main.h"
#include "support/board.h"

namespace tovask::testing {

// The program's standard streams in a test.
struct HostStreams {
  std::ostringstream output;
  std::ostringstream error_output;
  std::istringstream input;
};

// The program's host in a test: its streams are strings, and every platform object it makes is
// the board's (whatever a board file says); a stop signal is not caught.
class BoardHost : private HostStreams, public HostPlatform {
 public:
  explicit BoardHost(Board& board) : HostPlatform(output, error_output, input), board_(board) {}

  FileSystem& files(const BoardFile*, FilesFor) override { return made(board_.files); }
  CommandInterpreter& shell() override { return made(board_.shell); }
  Console& console() override { return made(board_.screen); }
  Clock& clock(std::optional<long long>) override { return made(board_.clock); }
  void catch_stops() override { made_platform_ = true; }

  std::string out_text() const { return output.str(); }
  std::string error_text() const { return error_output.str(); }
  // Whether the program went as far as the platform: the files, a stop handler.
  bool made_platform() const { return made_platform_; }

 private:
  template <typename T>
  T& made(T& object) {
    made_platform_ = true;
    return object;
  }

  Board& board_;
  bool made_platform_ = false;
};

}  // namespace tovask::testing
