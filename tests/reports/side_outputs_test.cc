/*
 * Feeds the same two areas to a pair of outputs behind one sink, then to a page sink and a
 * catalogue sink that each work alone, and expects the files to match byte for byte. Everything is
 * written to memory, and each sink is committed before its file is compared.
 */
#include "reports/side_outputs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reports/html_page.h"
#include "reports/json_catalogue.h"
#include "support/area_feed.h"
#include "support/board.h"
#include "support/memory_files.h"

namespace tovask::testing {
namespace {

// Read once for both, each output is what it is alone, line for line.
TEST(SideOutputs, ReadTogetherEachIsAsAlone) {
  const std::vector<FedArea> areas = {
      {{1, "One", 0, "C:\\ONE"},
       crlf({" Header", entry("A.ZIP", "1,024", "First", "01-02-93"), "   | more",
             "B.ZIP        " + std::string(300, 'b'), "\x1B[31mred\x1B[0m", "C.ZIP  c\nD.ZIP  d"})},
      {{4, "Four", 5, "C:\\FOUR"}, crlf({"   | no entry above", "E.ZIP   5 12-31-99 e"})},
  };
  BoardSummary summary;
  summary.title = "Together";
  MemoryFiles files;
  std::vector<std::unique_ptr<ModernSink>> outputs;
  outputs.push_back(html_page_output(files.create_replacement("BOTH.HTM")));
  outputs.push_back(json_catalogue_output(files.create_replacement("BOTH.JSN")));
  auto both = make_side_outputs(std::move(outputs), 2026);
  feed_board(*both, areas, summary);
  both->commit();
  auto page = make_html_page(files.create_replacement("ALONE.HTM"), 2026);
  feed_board(*page, areas, summary);
  page->commit();
  auto catalogue = make_json_catalogue(files.create_replacement("ALONE.JSN"), 2026);
  feed_board(*catalogue, areas, summary);
  catalogue->commit();

  EXPECT_EQ(files.files.at("BOTH.HTM"), files.files.at("ALONE.HTM"));
  EXPECT_EQ(files.files.at("BOTH.JSN"), files.files.at("ALONE.JSN"));
  // Equality alone would also hold for two equally wrong pages. C.ZIP and D.ZIP come in one string
  // with a bare line feed between them, and D.ZIP must still get its own row, with empty cells for
  // size and date.
  EXPECT_NE(files.files.at("BOTH.HTM").find("<tr><td>D.ZIP<td><td><td>d</tr>"), std::string::npos);
}

}  // namespace
}  // namespace tovask::testing
