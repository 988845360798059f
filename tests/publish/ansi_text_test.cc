#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "filelists/modern_line.h"
#include "publish/html_page.h"
#include "publish/site_pages.h"
#include "publish/web_text.h"
#include "support/area_feed.h"
#include "support/board.h"
#include "support/memory_files.h"
#include "system/text_file.h"

namespace tovask::testing {
namespace {

// The text lines of two areas, the first with colours open at its end: colours kept from line
// to line (bold, reverse, background, reset, an empty SGR), other and unfinished sequences, a
// lone ESC, and markup between the sequences.
const std::vector<std::vector<std::string>> kAreaLines = {
    {"\x1b[1;33mYellow \x1b[7mreverse\x1b[27m plain", "-- plain words, a few of them",
     "\x1b[44mblue\x1b[2J still\x1b[0m done", "\x1b x\x1b[31 y <&>\x1b",
     "\x1b[91mbright\x1b[100m\x1b[39;49mdefault\x1b[35m", "-- magenta\x1b[m gone",
     "\x1b[32m-- green to the end"},
    {"-- the next area"},
};

// Each area's text block, the same from the page and from the site (a lone ESC shows as its
// glyph on both).
std::vector<std::string> expected_blocks() {
  const std::string lone = "\xe2\x86\x90";  // an ESC that starts no sequence, as its glyph
  return {
      "<span class=\"a f11 b0\">Yellow </span><span class=\"a f0 b3\">reverse</span>"
      "<span class=\"a f11 b0\"> plain</span>\n"
      "<span class=\"a f11 b0\">-- plain words, a few of them</span>\n"
      "<span class=\"a f11 b0\"></span><span class=\"a f11 b4\">blue still</span> done\n" +
          lone + " x &lt;&amp;&gt;" + lone +
          "\n"
          "<span class=\"a f9 b0\">bright</span><span class=\"a f9 b0\"></span>"
          "<span class=\"a f7 b0\">default</span><span class=\"a f5 b0\"></span>\n"
          "<span class=\"a f5 b0\">-- magenta</span> gone\n"
          "<span class=\"a f2 b0\">-- green to the end</span>",
      "-- the next area",
  };
}

// The content of each <pre class="text"> in `html`, in order.
std::vector<std::string> text_blocks(const std::string& html) {
  const std::string start = "<pre class=\"text\">\n";
  std::vector<std::string> blocks;
  for (std::size_t at = html.find(start); at != std::string::npos; at = html.find(start, at)) {
    at += start.size();
    const std::size_t end = html.find("</pre>", at);
    if (end == std::string::npos) break;
    blocks.push_back(html.substr(at, end - at));
  }
  return blocks;
}

TEST(AnsiText, PageAndSiteWriteTheColoursOfTextLinesAsSpans) {
  std::vector<FedArea> areas;
  for (std::size_t i = 0; i < kAreaLines.size(); ++i) {
    areas.push_back({{static_cast<int>(i + 1), "Area", 0, "C:\\AREA"}, crlf(kAreaLines[i])});
  }
  MemoryFiles files;
  auto page = make_html_page(files.create_replacement("PAGE.HTM"), 2026);
  feed_board(*page, areas, BoardSummary{});
  page->commit();
  EXPECT_EQ(text_blocks(files.files.at("PAGE.HTM")), expected_blocks());

  {
    TextWriter writer(files.create_replacement("SITE.HTM"));
    HtmlAreaLines site;
    for (const auto& lines : kAreaLines) {
      site.begin_area();
      int number = 0;
      for (const std::string& text : lines) {
        ModernLine line;
        line.number = ++number;
        line.line = text;
        site.line(writer, line, is_plain_web_text(text), "");
      }
      site.end_page(writer);
    }
    writer.close();
  }
  EXPECT_EQ(text_blocks(files.files.at("SITE.HTM")), expected_blocks());
}

}  // namespace
}  // namespace tovask::testing
