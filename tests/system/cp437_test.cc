#include "system/cp437.h"

#include <gtest/gtest.h>

#include <map>

#include <string>
#include <vector>

namespace tovask {
namespace {

TEST(Cp437ToUtf8Test, ShowsKnownCharacters) {
  struct Case {
    int byte;
    std::string utf8;
  };
  const std::vector<Case> cases = {
      {0x00, " "},      {0x01, "\u263A"}, {0x07, "\u2022"}, {0x0D, "\u266A"}, {0x1B, "\u2190"},
      {0x1F, "\u25BC"}, {0x20, " "},      {0x41, "A"},      {0x5C, "\\"},     {0x7E, "~"},
      {0x7F, "\u2302"}, {0x80, "\u00C7"}, {0x81, "\u00FC"}, {0x9E, "\u20A7"}, {0xB3, "\u2502"},
      {0xC4, "\u2500"}, {0xC9, "\u2554"}, {0xDB, "\u2588"}, {0xE1, "\u00DF"}, {0xE6, "\u00B5"},
      {0xF9, "\u2219"}, {0xFA, "\u00B7"}, {0xFE, "\u25A0"}, {0xFF, "\u00A0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.byte);
    EXPECT_EQ(cp437_to_utf8(static_cast<unsigned char>(c.byte)), c.utf8);
  }
}

// Every byte maps to one visible character: printable ASCII to itself, everything else to a
// multi-byte sequence, so no control code can reach the terminal.
TEST(Cp437ToUtf8Test, EveryByteIsOneCharacterAndNoControlCode) {
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    const std::string_view utf8 = cp437_to_utf8(static_cast<unsigned char>(byte));
    ASSERT_FALSE(utf8.empty());
    if (byte >= 0x20 && byte <= 0x7E) {
      EXPECT_EQ(utf8, std::string(1, static_cast<char>(byte)));
    } else if (byte != 0) {
      const auto lead = static_cast<unsigned char>(utf8[0]);
      EXPECT_GE(lead, 0xC2);
      const std::size_t length = lead >= 0xE0 ? 3 : 2;
      EXPECT_EQ(utf8.size(), length);
    }
  }
}

TEST(Cp437Test, Utf8SequencesAreWellFormedOrNone) {
  const std::pair<std::string, std::size_t> cases[] = {
      {"\xC3\xA9x", 2},         // é
      {"\xE2\x94\x80", 3},      // ─
      {"\xF0\x9F\x98\x80", 4},  // an emoji
      {"\xF4\x8F\xBF\xBF", 4},  // U+10FFFF
      {"A", 0},                 // ASCII is no sequence of two to four
      {"\xC0\xAF", 0},          // an overlong "/"
      {"\xE0\x80\xAF", 0},      // another
      {"\xED\xA0\x80", 0},      // a surrogate
      {"\xF4\x90\x80\x80", 0},  // past U+10FFFF
      {"\xC3", 0},              // cut short
      {"\xE2\x94", 0},
      {"\xC3\x28", 0},  // no continuation byte
      {"\x82", 0},      // code page 437's é alone
      {"", 0},
  };
  for (const auto& [text, length] : cases) EXPECT_EQ(utf8_sequence_length(text), length) << text;
}

}  // namespace
// Only a to z and seven accented small letters of the code page have capitals; every other
// byte stays as it is.
TEST(Cp437Test, UpperCaseTakesTheLettersToTheirCapitalsAndLeavesEveryOtherByte) {
  const std::map<int, int> capitals = {{132, 142}, {148, 153}, {129, 154}, {130, 144},
                                       {164, 165}, {134, 143}, {135, 128}};
  for (int b = 0; b < 256; ++b) {
    int expected = b;
    if (b >= 'a' && b <= 'z') expected = b - 'a' + 'A';
    if (const auto found = capitals.find(b); found != capitals.end()) expected = found->second;
    EXPECT_EQ(static_cast<unsigned char>(to_upper_cp437(static_cast<char>(b))), expected) << b;
  }
  EXPECT_EQ(to_upper_cp437(std::string_view("m\x84sz.zip")), "M\x8eSZ.ZIP");
  EXPECT_TRUE(equal_ignoring_case("files.bbs", "FILES.BBS"));
  EXPECT_TRUE(equal_ignoring_case("\x87", "\x80"));
  EXPECT_FALSE(equal_ignoring_case("\x80", "\x87x"));
  EXPECT_FALSE(equal_ignoring_case("\x8e", "\x84!"));
}

}  // namespace tovask
