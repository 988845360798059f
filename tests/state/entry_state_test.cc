#include "state/state_file.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "support/memory_files.h"
#include "support/temp_dir.h"
#include "system/posix_files.h"
#include "system/run_error.h"

namespace tovask::testing {
namespace {

constexpr CalendarDate kToday{2026, 12, 23};

std::string state_text(std::initializer_list<std::string_view> lines) {
  std::string text(kStateHeader);
  text += '\n';
  for (std::string_view line : lines) {
    text.append(line);
    text += '\n';
  }
  return text;
}

EntryState read_text(const std::string& bytes) {
  MemoryFiles files;
  files.files["STATE.TSV"] = bytes;
  return EntryState::read(*files.open_read("state.tsv"));
}

std::string written(const EntryState& state) {
  MemoryFiles files;
  auto out = files.create_replacement("out.tsv");
  state.write(*out);
  out->close();
  return files.files["OUT.TSV"];
}

ModernLine entry_line(std::string_view name, std::string_view size,
                      std::optional<CalendarDate> date = std::nullopt) {
  ModernLine line;
  line.kind = ModernKind::entry;
  line.name = name;
  line.size_text = size;
  line.date = date;
  return line;
}

CalendarDate days_after(const CalendarDate& date, int days) {
  return date_of_day(day_number(date) + days);
}

// One run of the tracker over the areas, each a path and its entries.
struct SeenArea {
  std::string path;
  std::vector<ModernLine> entries;
};
std::vector<EntryNews> run_on(EntryState& state, const CalendarDate& today, int new_days,
                              const std::vector<SeenArea>& areas) {
  state.start_run(today, days_after(today, -new_days));
  std::vector<EntryNews> news;
  for (const SeenArea& area : areas) {
    state.begin_area(ListedArea{1, "Area", 0, area.path});
    for (const ModernLine& line : area.entries) news.push_back(state.entry(line));
    state.end_area();
  }
  return news;
}

TEST(EntryState, AFileThatDoesNotReadNamesItsLine) {
  struct Case {
    std::string bytes;
    long line;
    std::string what;
  };
  const std::vector<Case> cases = {
      {"", 1, "empty"},
      {"area\tname\tsize\n", 1, "header"},
      {state_text({"C:\\A\tX.ZIP\t1\t2026-01-01\t2026-01-02", "C:\\A\tY.ZIP\t1\t2026-01-01"}), 3,
       "4 fields"},
      {state_text({"C:\\A\tX.ZIP\t1\t2026-01-01\t2026-01-02\textra"}), 2, "6 fields"},
      {state_text({"C:\\A\tX.ZIP\t1\t2026-02-30\t2026-03-02"}), 2,
       "first-seen date \"2026-02-30\""},
      {state_text({"C:\\A\tX.ZIP\t1\t-\tyesterday"}), 2, "last-seen date \"yesterday\""},
      {state_text({"C:\\A\tX.ZIP\t1\t-\t-"}), 2, "last-seen date \"-\""},
      {state_text({"\tX.ZIP\t1\t-\t2026-01-01"}), 2, "no area path"},
      {state_text({"C:\\A\t\t1\t-\t2026-01-01"}), 2, "no file name"},
      {state_text({"C:\\A\tx.zip\t1\t-\t2026-01-01", "", "c:\\a\tX.ZIP\t2\t-\t2026-01-01"}), 4,
       "listed twice"},
  };
  for (const Case& c : cases) {
    try {
      read_text(c.bytes);
      ADD_FAILURE() << "read: " << c.bytes;
    } catch (const RunError& error) {
      EXPECT_EQ(error.number(), kIllegalFunctionCall);
      EXPECT_NE(error.reason().find("at line " + std::to_string(c.line) + ":"), std::string::npos)
          << error.reason();
      EXPECT_NE(error.reason().find(c.what), std::string::npos) << error.reason();
      EXPECT_EQ(error.dos_name(), "state.tsv");
    }
  }
}

// A state file made as it is read: the header line, then `length` bytes of "x" and a line end.
// It may claim any size, and counts the bytes it hands out; with `fail`, a read after the
// header runs out of memory.
class GeneratedState : public InputFile {
 public:
  GeneratedState(std::uint64_t length, std::uint64_t claimed_size, bool fail = false)
      : length_(length), claimed_size_(claimed_size), fail_(fail) {}
  std::size_t read(char* buffer, std::size_t n) override {
    std::size_t count = 0;
    for (; count < n && served_ < end(); ++count, ++served_) {
      if (served_ < header_.size()) {
        buffer[count] = header_[served_];
      } else {
        if (fail_) throw std::bad_alloc();
        buffer[count] = served_ + 1 == end() ? '\n' : 'x';
      }
    }
    return count;
  }
  std::size_t read_at(std::uint64_t, char*, std::size_t) override { return 0; }
  std::uint64_t size() override { return claimed_size_; }
  const FileName& name() const override { return name_; }
  bool try_lock() override { return true; }
  std::uint64_t served() const { return served_; }

 private:
  std::uint64_t end() const { return header_.size() + length_ + 1; }
  const std::string header_ = std::string(kStateHeader) + "\n";
  std::uint64_t length_;
  std::uint64_t claimed_size_;
  bool fail_;
  std::uint64_t served_ = 0;
  FileName name_{"state.tsv", "/srv/state.tsv"};
};

TEST(EntryState, ALineLongerThanAnEntryWritesStopsTheReadingThere) {
  // The longest entry: an area path of the 60 bytes fileinfo.sys keeps, a name and a size
  // text of 255 bytes each, both dates.
  EntryState longest;
  run_on(longest, kToday, 7,
         {{std::string(60, 'A'),
           {entry_line(std::string(255, 'N'), std::string(255, '9'), CalendarDate{2026, 1, 1})}}});
  const std::string text = written(longest);
  const std::string line = text.substr(kStateHeader.size() + 1);
  ASSERT_EQ(line.size(), 594u + 1);
  std::string crlf = text;
  crlf.insert(crlf.size() - 1, "\r");
  EXPECT_EQ(read_text(crlf).entry_count(), 1u);
  // One byte more, in the middle of a file or as its unended last line.
  std::string over = text;
  over.insert(kStateHeader.size() + 1, "A");
  for (const std::string& bytes : {over + line, over.substr(0, over.size() - 1)}) {
    try {
      read_text(bytes);
      ADD_FAILURE() << "read";
    } catch (const RunError& error) {
      EXPECT_EQ(error.number(), kIllegalFunctionCall);
      EXPECT_EQ(error.reason(),
                "The state file does not read at line 2: longer than 594 bytes, the longest line "
                "a state file holds; nothing written, the state file left as it is");
    }
  }

  // A long line is refused as soon as it is longer, not read whole; a size that claims more
  // than the file holds makes no room for it.
  GeneratedState endless(std::uint64_t{64} << 20, std::uint64_t{1} << 44);
  try {
    EntryState::read(endless);
    ADD_FAILURE() << "read";
  } catch (const RunError& error) {
    EXPECT_EQ(error.number(), kIllegalFunctionCall);
    EXPECT_NE(error.reason().find("at line 2: longer than 594 bytes"), std::string::npos)
        << error.reason();
    EXPECT_EQ(error.dos_name(), "state.tsv");
  }
  EXPECT_LE(endless.served(), std::uint64_t{4} << 20);
  GeneratedState empty_line(0, std::uint64_t{1} << 44);
  EXPECT_EQ(EntryState::read(empty_line).entry_count(), 0u);
}

TEST(EntryState, WhatCannotBeReadIsNamed) {
  GeneratedState failing(100, 200, true);
  try {
    EntryState::read(failing);
    ADD_FAILURE() << "read";
  } catch (const RunError& error) {
    EXPECT_EQ(error.number(), kOutOfMemory);
    EXPECT_EQ(error.report_line(),
              "*** ERROR 7: Out of memory reading the state file: state.tsv (/srv/state.tsv)");
  }
  // Anything but a file where the state should be, as for every other input.
  TempDir dir;
  PosixFileSystem files(dir.str());
  for (const std::string& path : {dir.str(), std::string("/dev/zero")}) {
    try {
      EntryState::read_host_file(files, path);
      ADD_FAILURE() << path;
    } catch (const RunError& error) {
      EXPECT_EQ(error.number(), kPathFileAccessError) << path;
      EXPECT_EQ(error.dos_name(), path);
    }
  }
}

TEST(EntryState, ReadsWhatItWritesGroupedByAreaWhateverTheLineEnds) {
  // CR LF from an editor, lower case from a script, lines across the reader's chunks.
  const std::string text =
      "area\tname\tsize\tfirst_seen\tlast_seen\r\n"
      "C:\\FILES\\B\\\tone.zip\t1,024\t2026-12-01\t2026-12-20\r\n"
      "C:\\FILES\\A\\\tTWO.ZIP\t\t-\t2026-12-20\r\n"
      "c:\\files\\b\\\tTHREE.ZIP\t11258 Bytes\t1988-03-01\t2026-12-22";
  const EntryState state = read_text(text);
  EXPECT_FALSE(state.first_run());
  EXPECT_EQ(state.entry_count(), 3u);
  EXPECT_EQ(state.before_tracking_count(), 1u);
  EXPECT_EQ(state.oldest_first_seen(), (CalendarDate{1988, 3, 1}));
  EntryState copy = state;
  copy.start_run(kToday, kToday);
  const std::string expected = state_text({"C:\\FILES\\A\\\tTWO.ZIP\t\t-\t2026-12-20",
                                           "C:\\FILES\\B\\\tONE.ZIP\t1,024\t2026-12-01\t2026-12-20",
                                           "C:\\FILES\\B\\\tTHREE.ZIP\t11258 Bytes\t1988-03-01\t"
                                           "2026-12-22"});
  EXPECT_EQ(written(copy), expected);
  EntryState again = read_text(expected);
  again.start_run(kToday, kToday);
  EXPECT_EQ(written(again), expected);
}

TEST(EntryState, TheFirstRunTakesEachEntrysOwnDateWhenItIsARealDayNotAfterToday) {
  EntryState state;
  EXPECT_TRUE(state.first_run());
  const std::vector<EntryNews> news =
      run_on(state, kToday, 7,
             {{"C:\\A\\",
               {entry_line("RECENT.ZIP", "1", CalendarDate{2026, 12, 20}),
                entry_line("EDGE.ZIP", "1", CalendarDate{2026, 12, 16}),
                entry_line("OLD.ZIP", "1", CalendarDate{2026, 12, 15}),
                entry_line("TODAY.ZIP", "1", kToday),
                entry_line("FUTURE.ZIP", "1", CalendarDate{2026, 12, 24}),
                entry_line("UNDATED.ZIP", "1")}}});
  ASSERT_EQ(news.size(), 6u);
  EXPECT_TRUE(news[0].is_new);
  EXPECT_EQ(news[0].first_seen, (CalendarDate{2026, 12, 20}));
  EXPECT_TRUE(news[1].is_new);  // the window's first day is in it
  EXPECT_FALSE(news[2].is_new);
  EXPECT_EQ(news[2].first_seen, (CalendarDate{2026, 12, 15}));
  EXPECT_TRUE(news[3].is_new);
  for (const std::size_t k : {4, 5}) {
    EXPECT_FALSE(news[k].is_new) << k;
    EXPECT_FALSE(news[k].first_seen) << k;
  }
  EXPECT_EQ(written(state), state_text({"C:\\A\\\tRECENT.ZIP\t1\t2026-12-20\t2026-12-23",
                                        "C:\\A\\\tEDGE.ZIP\t1\t2026-12-16\t2026-12-23",
                                        "C:\\A\\\tOLD.ZIP\t1\t2026-12-15\t2026-12-23",
                                        "C:\\A\\\tTODAY.ZIP\t1\t2026-12-23\t2026-12-23",
                                        "C:\\A\\\tFUTURE.ZIP\t1\t-\t2026-12-23",
                                        "C:\\A\\\tUNDATED.ZIP\t1\t-\t2026-12-23"}));
}

TEST(EntryState, LaterRunsKeepFirstSeenTakeASizeChangeForAnUploadAndForgetAfter90Days) {
  EntryState first;
  run_on(first, kToday, 7,
         {{"c:\\a\\", {entry_line("keep.zip", "100"), entry_line("grow.zip", "100")}},
          {"C:\\B\\", {entry_line("GONE.ZIP", "5", CalendarDate{2026, 12, 1})}}});
  EntryState state = read_text(written(first));

  // Next day: one size changed (longer text), one entry new, one gone; the same name twice
  // in an area is one entry.
  const CalendarDate next = days_after(kToday, 1);
  std::vector<EntryNews> news =
      run_on(state, next, 0,
             {{"C:\\A\\",
               {entry_line("KEEP.ZIP", "100"), entry_line("GROW.ZIP", "1,000,000"),
                entry_line("NEW.ZIP", "7"), entry_line("new.zip", "8")}}});
  ASSERT_EQ(news.size(), 4u);
  EXPECT_FALSE(news[0].is_new);
  EXPECT_FALSE(news[0].first_seen);
  EXPECT_TRUE(news[1].is_new);
  EXPECT_EQ(news[1].first_seen, next);
  EXPECT_TRUE(news[2].is_new);
  EXPECT_TRUE(news[3].is_new);
  EXPECT_EQ(written(state), state_text({"C:\\A\\\tKEEP.ZIP\t100\t-\t2026-12-24",
                                        "C:\\A\\\tGROW.ZIP\t1,000,000\t2026-12-24\t2026-12-24",
                                        "C:\\A\\\tNEW.ZIP\t7\t2026-12-24\t2026-12-24",
                                        "C:\\B\\\tGONE.ZIP\t5\t2026-12-01\t2026-12-23"}));

  // A week later with a window of 7 days the uploads are still new; 8 days later not.
  EntryState later = read_text(written(state));
  news = run_on(later, days_after(next, 7), 7, {{"C:\\A\\", {entry_line("NEW.ZIP", "7")}}});
  EXPECT_TRUE(news[0].is_new);
  later = read_text(written(state));
  news = run_on(later, days_after(next, 8), 7, {{"C:\\A\\", {entry_line("NEW.ZIP", "7")}}});
  EXPECT_FALSE(news[0].is_new);
  EXPECT_EQ(news[0].first_seen, next);

  // Unseen for 89 days an entry stays; for 90 it is dropped.
  for (const int unseen : {89, 90}) {
    EntryState aged = read_text(written(state));
    run_on(aged, days_after(kToday, unseen), 7, {});
    EXPECT_EQ(written(aged).find("GONE.ZIP") != std::string::npos, unseen < 90) << unseen;
  }
}

// An entry moved to another area keeps the earliest first-seen day its name and size text had
// in the state; with another size text, or in no other area, it is a new upload.
TEST(EntryState, AnEntryMovedToAnotherAreaKeepsItsFirstSeenDay) {
  const std::string before = state_text({
      "C:\\UPLOADS\\\tGAME.ZIP\t100\t2026-12-20\t2026-12-23",
      "C:\\UPLOADS\\\tTOOL.ZIP\t200\t2026-12-21\t2026-12-23",
      "C:\\UPLOADS\\\tOLD.ZIP\t300\t-\t2026-12-23",
      "C:\\UPLOADS\\\tTWICE.ZIP\t5\t2026-12-22\t2026-12-23",
      "C:\\MIRROR\\\tTWICE.ZIP\t5\t2026-12-10\t2026-12-23",
  });
  EntryState state = read_text(before);
  const CalendarDate next = days_after(kToday, 1);
  const std::vector<EntryNews> news =
      run_on(state, next, 7,
             {{"C:\\GAMES\\",
               {entry_line("game.zip", "100"), entry_line("TOOL.ZIP", "2,000"),
                entry_line("OLD.ZIP", "300"), entry_line("TWICE.ZIP", "5"),
                entry_line("FRESH.ZIP", "100")}}});
  ASSERT_EQ(news.size(), 5u);
  EXPECT_EQ(news[0].first_seen, (CalendarDate{2026, 12, 20}));  // moved: its own day
  EXPECT_TRUE(news[0].is_new);                                  // and new as it was
  EXPECT_EQ(news[1].first_seen, next);                          // another size: an upload
  EXPECT_FALSE(news[2].first_seen);                             // before tracking, still
  EXPECT_FALSE(news[2].is_new);
  EXPECT_EQ(news[3].first_seen, (CalendarDate{2026, 12, 10}));  // the earliest of two
  EXPECT_EQ(news[4].first_seen, next);                          // a name seen nowhere
  EXPECT_TRUE(news[4].is_new);
  // The moved entries are kept in their new area with their days; the old lines stay until
  // they are forgotten.
  const std::string after = written(state);
  for (const char* line : {"C:\\GAMES\\\tGAME.ZIP\t100\t2026-12-20\t2026-12-24\n",
                           "C:\\GAMES\\\tTOOL.ZIP\t2,000\t2026-12-24\t2026-12-24\n",
                           "C:\\GAMES\\\tOLD.ZIP\t300\t-\t2026-12-24\n",
                           "C:\\GAMES\\\tTWICE.ZIP\t5\t2026-12-10\t2026-12-24\n",
                           "C:\\UPLOADS\\\tGAME.ZIP\t100\t2026-12-20\t2026-12-23\n"}) {
    EXPECT_NE(after.find(line), std::string::npos) << line << after;
  }

  // The next run on the same state looks among what this one learnt too: an upload moved on a
  // day after it arrived keeps its day.
  const std::vector<EntryNews> later =
      run_on(state, days_after(next, 1), 7,
             {{"C:\\UTIL\\", {entry_line("FRESH.ZIP", "100"), entry_line("NEWER.ZIP", "1")}}});
  ASSERT_EQ(later.size(), 2u);
  EXPECT_EQ(later[0].first_seen, next);
  EXPECT_EQ(later[1].first_seen, days_after(next, 1));
}

TEST(EntryState, FieldsKeepToTheirColumns) {
  EntryState state;
  run_on(state, kToday, 7, {{"C:\\TAB\tBED", {entry_line("A.ZIP", "1\t024")}}});
  const std::string text = written(state);
  EXPECT_EQ(text, state_text({"C:\\TAB?BED\tA.ZIP\t1?024\t-\t2026-12-23"}));
  // The next run finds the entry under the same form.
  EntryState again = read_text(text);
  const auto news = run_on(again, kToday, 7, {{"C:\\TAB\tBED", {entry_line("A.ZIP", "1\t024")}}});
  EXPECT_FALSE(news[0].first_seen);
  EXPECT_EQ(written(again), text);
}

TEST(EntryState, WritesLinesOfAreasInAnyOrderGroupedAndInTheirOwnOrder) {
  // Lines of two areas taking turns, and of one area in a few runs apart; few or many runs of
  // one area alike come out grouped, each area's lines in the order read.
  for (const int lines : {6, 600}) {
    std::string text(kStateHeader);
    text += '\n';
    std::string a;
    std::string b;
    for (int k = 0; k < lines; ++k) {
      const std::string name = "F" + std::to_string(k) + ".ZIP";
      const std::string line = "\t" + name + "\t" + std::to_string(k) + "\t-\t2026-12-20\n";
      const bool in_b = lines > 10 ? k % 2 == 1 : k >= 2 && k < 4;
      text += (in_b ? "C:\\B" : "C:\\A") + line;
      (in_b ? b : a) += (in_b ? "C:\\B" : "C:\\A") + line;
    }
    EntryState state = read_text(text);
    state.start_run(kToday, kToday);
    EXPECT_EQ(written(state), std::string(kStateHeader) + "\n" + a + b) << lines;
  }
}

}  // namespace
}  // namespace tovask::testing
