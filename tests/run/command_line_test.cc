#include "run/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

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
  std::ostringstream usage;
  EXPECT_FALSE(tool_options_from_command_line({"--\x1b[2J"}, usage));
  EXPECT_EQ(usage.str(), "tovask: Unknown option --←[2J (see tovask --help)\n");

  TempDir dir;
  dir.write("b.toml", "[publish]\n\"caf\\u00e9\\u001b]0;pwned\\u0007\" = 1\n");
  const std::string file = (dir.path() / "b.toml").string();
  ToolOptions options = read_tool_options({"--board", file});
  std::ostringstream errors;
  std::optional<int> stop;
  EXPECT_FALSE(board_file_for(options, file, errors, stop));
  EXPECT_EQ(stop, 5);
  EXPECT_EQ(errors.str(), file + ":2:1: unknown key \"café←]0;pwned•\" in [publish]\n");
}

}  // namespace
}  // namespace tovask::testing
