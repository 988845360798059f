#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/fakes.h"
#include "support/temp_dir.h"
#include "system/platform.h"
#include "system/posix_files.h"
#include "system/screen_console.h"

namespace tovask::testing {

// One area of a fixture board's fileinfo.sys.
struct AreaSpec {
  std::int16_t security_level = 0;
  std::string name;
  std::string path;
  int name_length = -1;  // the stored length byte; -1: the name's own length
};

// The 221-byte record of an area.
std::string area_record(const AreaSpec& area);
std::string fileinfo_bytes(const std::vector<AreaSpec>& areas);

// Every line followed by CR LF.
std::string crlf(std::initializer_list<std::string_view> lines);
std::string crlf(const std::vector<std::string>& lines);

// A FILES.BBS entry line: the name in columns 1-12, the size right-aligned ending in column 21,
// two blanks, the date in 24-31 and the description from column 34.
std::string entry(std::string_view name, std::string_view size, std::string_view description,
                  std::string_view date = "03-01-88");

// A board in a temporary directory with the fakes a run needs: the real file system rooted
// there, a virtual screen, a fixed clock and a recording shell.
class Board {
 public:
  Board();
  void write_areas(const std::vector<AreaSpec>& areas) const;
  void write(std::string_view relative, std::string_view bytes) const {
    dir.write(relative, bytes);
  }
  std::string read(std::string_view relative) const { return dir.read(relative); }
  bool exists(std::string_view relative) const { return dir.exists(relative); }
  // A file of the board written in place, every byte on the disk as it is written (not a
  // replacement): for a test that reads what a writer has written so far.
  std::unique_ptr<OutputFile> create_file(std::string_view relative) const;
  // Runs the whole program with the command tail; returns the exit status.
  int run(std::string_view command_tail);

  TempDir dir;
  PosixFileSystem files;
  ScreenConsole screen;
  FakeClock clock;
  FakeShell shell;
  Platform platform;
};

}  // namespace tovask::testing
