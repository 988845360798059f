#include "publish/side_outputs.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "publish/atom_feed.h"
#include "publish/html_page.h"
#include "publish/json_catalogue.h"
#include "support/area_feed.h"
#include "support/board.h"
#include "support/memory_files.h"
#include "support/news_by_name.h"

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
  EXPECT_NE(
      files.files.at("BOTH.HTM").find("<tr class=entry id=f1-D.ZIP><td>D.ZIP<td><td><td>d</tr>"),
      std::string::npos);
}

// With a kept state too: every output gets each entry's news once, its continuation lines
// with it, and is what it is alone.
TEST(SideOutputs, ShareTheNewsOfEachEntry) {
  const std::vector<FedArea> areas = {
      {{1, "One", 0, "C:\\ONE"},
       crlf({entry("A.ZIP", "1,024", "First", "01-02-93"), "   | more", "Text",
             entry("B.ZIP", "5", "Old"), entry("A.ZIP", "7", "Again")})},
      {{2, "Two", 0, "C:\\TWO"}, crlf({entry("C.ZIP", "9", "c")})},
  };
  const std::map<std::string, EntryNews> news = {
      {"1/A.ZIP", new_on(17)},
      {"1/B.ZIP", EntryNews{CalendarDate{2026, 3, 1}, false}},
      {"2/C.ZIP", new_on(18)}};
  BoardSummary summary;
  summary.title = "Together";
  summary.new_since = CalendarDate{2026, 3, 11};
  const AtomFeedSettings feed{"https://bbs.example.org/", "page.htm", std::nullopt};
  MemoryFiles files;
  NewsByName tracker(news);
  std::vector<std::unique_ptr<ModernSink>> outputs;
  outputs.push_back(html_page_output(files.create_replacement("ALL.HTM"), {.news = true}));
  outputs.push_back(json_catalogue_output(files.create_replacement("ALL.JSN"), {.news = true}));
  outputs.push_back(atom_feed_output(files.create_replacement("ALL.XML"), feed));
  auto all = make_side_outputs(std::move(outputs), 2026, &tracker);
  feed_board(*all, areas, summary);
  all->commit();
  const auto alone = [&](std::unique_ptr<ModernSink> output, const std::string& name) {
    NewsByName own(news);
    std::vector<std::unique_ptr<ModernSink>> one;
    one.push_back(std::move(output));
    auto sink = make_side_outputs(std::move(one), 2026, &own);
    feed_board(*sink, areas, summary);
    sink->commit();
    return files.files.at(name);
  };
  EXPECT_EQ(
      files.files.at("ALL.HTM"),
      alone(html_page_output(files.create_replacement("ONE.HTM"), {.news = true}), "ONE.HTM"));
  EXPECT_EQ(
      files.files.at("ALL.JSN"),
      alone(json_catalogue_output(files.create_replacement("ONE.JSN"), {.news = true}), "ONE.JSN"));
  EXPECT_EQ(files.files.at("ALL.XML"),
            alone(atom_feed_output(files.create_replacement("ONE.XML"), feed), "ONE.XML"));
  const std::string& page = files.files.at("ALL.HTM");
  EXPECT_NE(page.find("<tr class=entry id=f1-A.ZIP data-bytes=1024><td>A.ZIP<span "
                      "class=new>new</span><td data-bytes=1024>"),
            std::string::npos);
  EXPECT_NE(
      page.find("<tr class=entry id=f1-A.ZIP-2 data-bytes=7><td>A.ZIP<span class=new>new</span>"),
      std::string::npos);
  EXPECT_NE(page.find("<tr class=entry id=f1-B.ZIP data-bytes=5><td>B.ZIP<td"), std::string::npos);
  EXPECT_NE(files.files.at("ALL.JSN").find("\"first_seen\":\"2026-03-17\",\"new\":true,"
                                           "\"description\":[\"First\",\"more\"]"),
            std::string::npos);
  // The feed shows A.ZIP once: the same name in the same area is the same entry.
  const std::string& feed_text = files.files.at("ALL.XML");
  EXPECT_NE(feed_text.find("<summary>First\nmore</summary>"), std::string::npos) << feed_text;
  EXPECT_EQ(feed_text.find("Again"), std::string::npos) << feed_text;
}

}  // namespace
}  // namespace tovask::testing
