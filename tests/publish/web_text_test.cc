#include "publish/web_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tovask::testing {
namespace {

std::string html(std::string_view cp437) {
  std::string out(cp437.size() * kHtmlTextGrowth, '\0');
  out.resize(static_cast<std::size_t>(put_html_text(out.data(), cp437) - out.data()));
  return out;
}

std::string json(std::string_view cp437) {
  std::string out(cp437.size() * kJsonTextGrowth, '\0');
  out.resize(static_cast<std::size_t>(put_json_text(out.data(), cp437) - out.data()));
  return out;
}

TEST(WebText, ConvertsEscapesAndDrops) {
  EXPECT_EQ(html("a&b<c>d\"e'f\tg"), "a&amp;b&lt;c&gt;d&quot;e&#39;f\tg");
  EXPECT_EQ(json("a\"b\\c\td/e<f"), "a\\\"b\\\\c\\td/e<f");
  EXPECT_EQ(html("\xC9\xCD\xBB\xB0\xDB\x82\xFF\x7F"), "╔═╗░█é\u00A0⌂");
  EXPECT_EQ(json("\x1B[1;31mred\x1B[0m \x1B[2J\x1B[12"), "red ");
}

// The control characters show as a PC screen shows them, but for a tab, the line ends, Ctrl-Z
// (the end of a file's text) and 0; an ESC shows only where it starts no sequence.
TEST(WebText, ShowsControlCharactersAsTheirGlyphs) {
  std::string controls;
  for (char c = 1; c < 32; ++c) controls += c;
  // 0x09 tab, 0x0A LF, 0x0D CR and 0x1A Ctrl-Z are not shown; the ESC (0x1B) before 0x1C is.
  EXPECT_EQ(html(controls), "☺☻♥♦♣♠•◘\t♂♀♫☼►◄↕‼¶§▬↨↑↓←∟↔▲▼");
  EXPECT_EQ(json(controls), "☺☻♥♦♣♠•◘\\t♂♀♫☼►◄↕‼¶§▬↨↑↓←∟↔▲▼");
  EXPECT_EQ(html("\x0A\x0D\x1A"), "");
  EXPECT_EQ(json(std::string("a\0b\x7F", 4)), "ab⌂");
  EXPECT_EQ(html("\x1Bx \x1B\x1B[1mbold\x1B"), "←x ←bold←");
  EXPECT_EQ(json("\x03\x10\x18 \x1B[5mblink"), "♥►↑ blink");
}

// Long runs take a faster path than single bytes: every byte, at every place in a run, comes
// out as it does alone.
TEST(WebText, ReadsEveryByteAlikeAnywhereInALongRun) {
  for (int byte = 0; byte < 256; ++byte) {
    const std::string alone(1, static_cast<char>(byte));
    for (std::size_t at = 0; at < 17; ++at) {
      SCOPED_TRACE("byte " + std::to_string(byte) + " at " + std::to_string(at));
      std::string run(24, 'a');
      run[at] = static_cast<char>(byte);
      const std::string before(at, 'a');
      const std::string after(run.size() - at - 1, 'a');
      ASSERT_EQ(html(run), before + html(alone) + after);
      ASSERT_EQ(json(run), before + json(alone) + after);
    }
  }
}

// Plain text is copied as it is into both formats, so nothing either would change may pass.
TEST(WebText, TellsPlainTextAnywhereInALine) {
  EXPECT_TRUE(is_plain_web_text(""));
  EXPECT_TRUE(is_plain_web_text("PKZ204G.EXE  202,574 02-01-93  PKZIP 2.04g (the archiver) ~!"));
  for (const char c :
       {'"', '&', '\'', '<', '>', '\\', '\t', '\x1B', '\x7F', '\x80', '\xFF', '\0'}) {
    for (std::size_t at : {0u, 7u, 15u, 16u, 31u, 39u}) {
      SCOPED_TRACE("byte " + std::to_string(static_cast<unsigned char>(c)) + " at " +
                   std::to_string(at));
      std::string line(40, 'x');
      line[at] = c;
      EXPECT_FALSE(is_plain_web_text(line));
      EXPECT_FALSE(is_plain_web_text(std::string_view(line).substr(at, 1)));
    }
  }
}

// Every byte at every place in lines of every length up to a few blocks: plain is printable
// ASCII but for the bytes either format escapes.
TEST(WebText, TellsEveryByteAnywhereInLinesOfEveryLength) {
  for (int byte = 0; byte < 256; ++byte) {
    const bool plain =
        byte >= 0x20 && byte < 0x7F &&
        std::string_view("&<>\"'\\").find(static_cast<char>(byte)) == std::string_view::npos;
    for (std::size_t size = 1; size <= 70; ++size) {
      std::string line(size, 'x');
      for (std::size_t at = 0; at < size; ++at) {
        line[at] = static_cast<char>(byte);
        ASSERT_EQ(is_plain_web_text(line), plain)
            << "byte " << byte << " at " << at << " of " << size;
        line[at] = 'x';
      }
    }
  }
}

TEST(WebText, WritesDatesAndTimesForTheWeb) {
  std::string date(kIsoDateSize, '\0');
  put_iso_date(date.data(), CalendarDate{987, 3, 4});
  EXPECT_EQ(date, "0987-03-04");
  EXPECT_EQ(rfc3339_text(DateTime{2026, 12, 31, 23, 59, 58, -330}), "2026-12-31T23:59:58-05:30");
  EXPECT_EQ(rfc3339_text(DateTime{1988, 3, 18, 0, 0, 0, 60}), "1988-03-18T00:00:00+01:00");
}

// A size's digits are what to_chars makes of its value, however the line wrote it.
TEST(WebText, WritesTheDigitsOfASizeAsItsValue) {
  const std::vector<std::string> sizes = {"12345",
                                          "0",
                                          "7",
                                          "007",
                                          "0,123",
                                          "1,024",
                                          "1,048,576",
                                          "11258 Bytes",
                                          "99999999999999999",
                                          "18446744073709551615",
                                          "123,456,789,012,345"};
  for (const std::string& text : sizes) {
    SCOPED_TRACE(text);
    std::uint64_t value = 0;
    for (const char c : text) {
      if (c == ' ') break;
      if (c != ',') value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // The size as it stands in a line, with the room a line's part may be read past.
    const std::string line = "A.ZIP  " + text + std::string(16, ' ');
    const std::string_view part = std::string_view(line).substr(7, text.size());
    char out[64];
    char* const end = put_size_digits(out, value, part, line.data() + line.size());
    EXPECT_EQ(std::string(out, end), std::to_string(value));
  }
}

}  // namespace
}  // namespace tovask::testing
