#include "run/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/tovask_main.h"
#include "support/board.h"
#include "support/board_host.h"
#include "support/temp_dir.h"
#include "system/run_error.h"

namespace tovask::testing {
namespace {

// UTF-8 characters stay; every other byte is the glyph the console shows for it in code page
// 437, so the terminal never gets a control byte it did not ask for.
TEST(TerminalText, KeepsUtf8AndShowsEveryOtherByteAsTheConsoleDoes) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"\x1b]0;pwned\a", "←]0;pwned•"},
      {"\x1b[2J\r\x7f", "←[2J♪⌂"},
      {std::string("a\0b", 3), "a b"},  // NUL is a blank on the PC screen
      // A host path in UTF-8, converted code page 437: as they are.
      {"/srv/bbs/café/€ 𝄞 ░▒ ", "/srv/bbs/café/€ 𝄞 ░▒ "},
      // A code page 437 byte that starts no UTF-8 character: its character.
      {"Caf\x82 \xA5", "Café Ñ"},
      // C1 controls as UTF-8 (the CSI U+009B) and as one byte: their bytes' glyphs.
      {"\xC2\x9B"
       "2J",
       "┬¢2J"},
      {"\x9B"
       "2J",
       "¢2J"},
      // No overlong form, surrogate, code past U+10FFFF, or cut-off character.
      {"\xC0\xAF", "└»"},
      {"\xED\xA0\x80", "φáÇ"},
      {"\xF4\x90\x80\x80", "⌠ÉÇÇ"},
      {"end\xE2\x82", "endΓé"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(terminal_text(c.text), c.shown) << ::testing::PrintToString(c.text);
  }
  // The layout bytes stay where asked: line ends between lines, tabs between a table's cells.
  EXPECT_EQ(terminal_text("a\tb\nc"), "a○b◙c");
  EXPECT_EQ(terminal_text("a\tb\nc", KeptLayout::line_ends), "a○b\nc");
  EXPECT_EQ(terminal_text("a\tb\nc", KeptLayout::line_ends_and_tabs), "a\tb\nc");
}

// A usage error and a board file's error show the bytes they quote as the console would.
TEST(TerminalText, UsageAndBoardFileErrorsCarryNoControlByte) {
  Board board;
  BoardHost usage(board);
  EXPECT_EQ(tovask_main({"--\x1b[2J"}, usage), kIllegalFunctionCall);
  EXPECT_EQ(usage.error_text(), "tovask: Unknown option --←[2J (see tovask --help)\n");

  TempDir dir;
  dir.write("b.toml", "[publish]\n\"caf\\u00e9\\u001b]0;pwned\\u0007\" = 1\n");
  const std::string file = (dir.path() / "b.toml").string();
  BoardHost host(board);
  EXPECT_EQ(tovask_main({"--board", file}, host), 5);
  EXPECT_EQ(host.error_text(), file + ":2:1: unknown key \"café←]0;pwned•\" in [publish]\n");
}

}  // namespace
}  // namespace tovask::testing
