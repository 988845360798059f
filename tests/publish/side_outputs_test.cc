/*
 * Checks that outputs sharing one reading of a board each produce the bytes they would produce
 * alone. A test moves its outputs into make_side_outputs(), feeds the single sink it gets back
 * with feed_board(), then commits and reads the results from memory. The first two tests compare
 * those with separate runs, then look for fixed fragments, since two equal results could still be
 * wrong in the same way. The last puts small recording classes in place of the real output and
 * tracker to see which calls reach them.
 */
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
  // Filled by push_back() because a unique_ptr can only be moved, and an initializer list would
  // have to copy it.
  std::vector<std::unique_ptr<ModernSink>> outputs;
  outputs.push_back(html_page_output(files.create_replacement("BOTH.HTM")));
  outputs.push_back(json_catalogue_output(files.create_replacement("BOTH.JSN")));
  auto both = make_side_outputs(std::move(outputs), 2026);
  feed_board(*both, areas, summary);
  both->commit();
  // The runs alone use the outputs' own factory functions, with the same year and no tracker, so
  // the names of the files are the only thing that differs.
  auto page = make_html_page(files.create_replacement("ALONE.HTM"), 2026);
  feed_board(*page, areas, summary);
  page->commit();
  auto catalogue = make_json_catalogue(files.create_replacement("ALONE.JSN"), 2026);
  feed_board(*catalogue, areas, summary);
  catalogue->commit();

  EXPECT_EQ(files.files.at("BOTH.HTM"), files.files.at("ALONE.HTM"));
  EXPECT_EQ(files.files.at("BOTH.JSN"), files.files.at("ALONE.JSN"));
  // D.ZIP follows a lone LF inside one listed string, so a row of its own shows that LF ends a
  // line. The row closing right after "d" shows that the continuation line opening the next area
  // was not added to it.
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
  // The key is area and name, so both A.ZIP lines of area 1 share one record, whatever their
  // sizes. B.ZIP is on record but not new, which is a different case from having no record.
  const std::map<std::string, EntryNews> news = {
      {"1/A.ZIP", new_on(17)},
      {"1/B.ZIP", EntryNews{CalendarDate{2026, 3, 1}, false}},
      {"2/C.ZIP", new_on(18)}};
  BoardSummary summary;
  summary.title = "Together";
  summary.new_since = CalendarDate{2026, 3, 11};
  const AtomFeedSettings feed{"https://bbs.example.org/", "page.htm", std::nullopt};
  MemoryFiles files;
  // Handed over as a bare pointer below, so it has to stay alive until the shared sink has
  // finished.
  NewsByName tracker(news);
  std::vector<std::unique_ptr<ModernSink>> outputs;
  outputs.push_back(html_page_output(files.create_replacement("ALL.HTM"), {.news = true}));
  outputs.push_back(json_catalogue_output(files.create_replacement("ALL.JSN"), {.news = true}));
  outputs.push_back(atom_feed_output(files.create_replacement("ALL.XML"), feed));
  auto all = make_side_outputs(std::move(outputs), 2026, &tracker);
  feed_board(*all, areas, summary);
  all->commit();
  // Runs the whole board through a single output and returns a copy of its file. The name must be
  // the one the output was created with, as the result is looked up by it.
  const auto alone = [&](std::unique_ptr<ModernSink> output, const std::string& name) {
    // A fresh tracker for each run, so that nothing the shared run left in its own can affect the
    // comparison.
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
  // The second A.ZIP gets "-2" in its id, which keeps ids unique within the page. It is marked new
  // like the first, because both have the same news.
  EXPECT_NE(
      page.find("<tr class=entry id=f1-A.ZIP-2 data-bytes=7><td>A.ZIP<span class=new>new</span>"),
      std::string::npos);
  // The cell after the name follows at once, with no "new" mark between: a record alone does not
  // make an entry new.
  EXPECT_NE(page.find("<tr class=entry id=f1-B.ZIP data-bytes=5><td>B.ZIP<td"), std::string::npos);
  // "more" stands in the same description as "First", so the continuation line reached the entry
  // that carries the news.
  EXPECT_NE(files.files.at("ALL.JSN").find("\"first_seen\":\"2026-03-17\",\"new\":true,"
                                           "\"description\":[\"First\",\"more\"]"),
            std::string::npos);
  // The feed shows A.ZIP once: the same name in the same area is the same entry.
  const std::string& feed_text = files.files.at("ALL.XML");
  EXPECT_NE(feed_text.find("<summary>First\nmore</summary>"), std::string::npos) << feed_text;
  EXPECT_EQ(feed_text.find("Again"), std::string::npos) << feed_text;
}

// An output may take the lines as listed: it gets each line as it is, and the lines are read
// only for what takes them read; the kept state learns every entry all the same.
TEST(SideOutputs, AnOutputTakesTheLinesAsListedAndTheStateStillLearnsEachEntry) {
  // Stands in for an output that wants raw lines. Either way of receiving a line adds to the same
  // list, and modern_line() puts "read: " before it, so a single call of the wrong kind spoils the
  // comparison.
  class Listener : public ModernSink {
   public:
    explicit Listener(std::vector<std::string>& lines) : lines_(lines) {}
    void begin_area(const ListedArea&) override {}
    void modern_line(const ModernLine& line, bool, const EntryNews&) override {
      lines_.push_back("read: " + std::string(line.line));
    }
    bool reads_lines() const override { return false; }
    void listed_line(std::string_view line) override { lines_.push_back(std::string(line)); }
    void end_area(const AreaTotals&) override {}
    void finish(const BoardSummary&) override {}
    void commit() override {}

   private:
    std::vector<std::string>& lines_;
  };
  class Learner : public EntryTracker {
   public:
    std::vector<std::string> entries;
    void begin_area(const ListedArea&) override {}
    // Keeps its own copy of each name in order of arrival. The news it returns is left empty,
    // since this test is only about which entries are asked for.
    EntryNews entry(const ModernLine& line) override {
      entries.emplace_back(line.name);
      return {};
    }
    void end_area() override {}
  };
  const std::vector<FedArea> areas = {
      {{1, "One", 0, "C:\\ONE"},
       crlf({entry("A.ZIP", "1", "a"), "   | more", "C.ZIP  c\nD.ZIP  d"})},
  };
  // The same lines are expected both times: having a tracker means that lines must be read, but
  // that must not change what the output receives.
  for (const bool with_state : {false, true}) {
    std::vector<std::string> lines;
    Learner learner;
    std::vector<std::unique_ptr<ModernSink>> outputs;
    outputs.push_back(std::make_unique<Listener>(lines));
    auto sink = make_side_outputs(std::move(outputs), 2026, with_state ? &learner : nullptr);
    feed_board(*sink, areas, BoardSummary{});
    sink->commit();
    // Three listed strings become four lines, because the LF inside the last one splits it.
    EXPECT_EQ(lines, (std::vector<std::string>{entry("A.ZIP", "1", "a"), "   | more", "C.ZIP  c",
                                               "D.ZIP  d"}))
        << with_state;
    // The continuation line is missing from the names, as only entries are put to the tracker. In
    // the pass without a state the learner is never handed over and stays empty.
    EXPECT_EQ(learner.entries, with_state ? (std::vector<std::string>{"A.ZIP", "C.ZIP", "D.ZIP"})
                                          : std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace tovask::testing
