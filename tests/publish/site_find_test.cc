#include "publish/site_find.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "publish/site_find_script.h"
#include "support/memory_files.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "system/cp437.h"
#include "system/scratch_file.h"

namespace tovask::testing {
namespace {

// A site folder in memory: this run's files, and the last run's (what read() sees).
class FakeSiteFolder : public SiteFolder {
 public:
  std::map<std::string, std::string> last;
  std::map<std::string, std::string> files;
  std::set<std::string> read_paths;  // what read() was asked for

  std::unique_ptr<SiteFileWriter> create(std::string_view relative, SiteStage stage) override {
    EXPECT_EQ(stage, SiteStage::lists) << relative;
    struct Writer : SiteFileWriter {
      FakeSiteFolder* folder;
      std::string path;
      std::string bytes;
      void write(std::string_view b) override { bytes.append(b); }
      bool finish() override { return folder->put(path, bytes, SiteStage::lists); }
    };
    auto writer = std::make_unique<Writer>();
    writer->folder = this;
    writer->path = std::string(relative);
    return writer;
  }
  bool put(std::string_view relative, std::string_view bytes, SiteStage stage) override {
    EXPECT_EQ(stage, SiteStage::lists) << relative;
    EXPECT_EQ(files.count(std::string(relative)), 0u) << "written twice: " << relative;
    files[std::string(relative)] = std::string(bytes);
    const auto it = last.find(std::string(relative));
    return it == last.end() || it->second != bytes;
  }
  void keep(std::string_view relative) override {
    files[std::string(relative)] = last.at(std::string(relative));
  }
  bool holds(std::string_view relative) const override {
    return last.count(std::string(relative)) != 0;
  }
  std::optional<std::string> read(std::string_view relative) override {
    read_paths.insert(std::string(relative));
    const auto it = last.find(std::string(relative));
    if (it == last.end()) return std::nullopt;
    return it->second;
  }
  const std::vector<SiteAreaRecord>& previous_areas() const override { return areas_; }
  void record_area(SiteAreaRecord) override {}
  std::unique_ptr<ScratchFile> scratch() override { return memory_scratch_file(); }
  Changes commit() override {
    last = std::move(files);
    files.clear();
    read_paths.clear();
    return {};
  }

 private:
  std::vector<SiteAreaRecord> areas_;
};

struct TestEntry {
  std::string page;
  std::string row_id;
  std::string name;
  std::string description;
};
struct TestArea {
  std::string name;
  std::vector<TestEntry> entries;
};

// A board of three areas and an empty one: a large area of made-up names on pages of 200
// entries (a page is taken as given, not worked out), and small ones with what the find data
// must treat with care: code page 437 letters in names and words, ANSI colour, a name twice
// (its row id is not the derived one), a name that starts with no letter, markup in a text.
std::vector<TestArea> test_board(int large = 300) {
  std::vector<TestArea> board;
  const std::vector<std::string> vocabulary = {"arcade", "archive", "utility",  "disk",
                                               "editor", "text",    "terminal", "door"};
  TestArea util{"Utilities \x84 more", {}};
  for (int i = 0; i < large; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "UT%03d.ZIP", i);
    std::string description = vocabulary[static_cast<std::size_t>(i) % vocabulary.size()] + " " +
                              vocabulary[static_cast<std::size_t>(i * 7 + 3) % vocabulary.size()];
    if (i % 5 == 0) description += " v" + std::to_string(i);
    description += "\n";
    if (i % 11 == 0) description += "more disk tools\n";
    util.entries.push_back({i < 200 ? "area/util/index.html" : "area/util/2.html",
                            std::string("f-") + name, name, description});
  }
  board.push_back(util);
  board.push_back({"Empty", {}});
  board.push_back({"Games",
                   {
                       {"area/games/index.html", "f-PAC_2DMAN.ZIP", "PAC-MAN.ZIP",
                        "Arcade \x1b[1;33mgame\x1b[0m clone\n  more Levels\n"},
                       {"area/games/index.html", "f-CAF_90.ZIP", "CAF\x90.ZIP",
                        "\x9A"
                        "ber caf\x82 game\tfor two\n"},
                       {"area/games/index.html", "f-PAC_2DMAN.ZIP-2", "PAC-MAN.ZIP",
                        "Another <img src=x onerror=alert(1)> arcade game\n"},
                       {"area/games/index.html", "f-_2DREAD.ME", "-READ.ME", "Read me first\n"},
                       {"area/games/index.html", "f-X", "X", ""},
                   }});
  board.push_back(
      {"Documents",
       {
           {"area/docs/index.html", "f-GUIDE.TXT", "GUIDE.TXT", "A guide to doors\n"},
           {"area/docs/index.html", "f-FAQ.TXT", "FAQ.TXT", "Questions on disk editors\n"},
       }});
  return board;
}

// Chunks of 128 entries, so that the boards here are small and still have areas of several.
FindIndexWriter::Options small_chunks() {
  FindIndexWriter::Options options;
  options.chunk_entries = 128;
  return options;
}

FindIndexWriter::Options spill_at(std::size_t bytes) {
  FindIndexWriter::Options options = small_chunks();
  options.spill_bytes = bytes;
  return options;
}

// Writes the board's find data; an area named in `kept` is kept from the last run instead.
std::size_t write_board(SiteFolder& folder, const std::vector<TestArea>& board,
                        FindIndexWriter::Options options = small_chunks(),
                        const std::set<std::string>& kept = {}) {
  FindIndexWriter writer(folder, options);
  for (const TestArea& area : board) {
    if (!area.entries.empty()) {
      const std::string page = area.entries[0].page;
      const std::string area_folder = page.substr(0, page.rfind('/'));
      if (kept.count(area_folder) != 0 && writer.keep_area(area_folder, area.entries.size())) {
        continue;
      }
    }
    writer.begin_area(area.name);
    for (const TestEntry& e : area.entries) {
      writer.add(FindEntry{e.page, e.row_id, e.name, e.description});
    }
    writer.end_area();
  }
  writer.write();
  return writer.spilled_runs();
}

std::vector<std::string> split(const std::string& text, char at) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, at)) parts.push_back(part);
  return parts;
}

// The find data read back as the find script reads it, written here from the format's
// description alone.
class FindData {
 public:
  struct Area {
    std::string folder;
    std::uint64_t base;
    std::uint64_t count;
  };
  struct Row {
    std::string area;
    std::string page;
    std::string name;
    std::string description;
    std::string row_id;
  };

  explicit FindData(const std::map<std::string, std::string>& files) : files_(files) {
    const std::vector<std::string> lines = split(files.at("find/areas.txt"), '\n');
    const std::vector<std::string> head = split(lines.at(0), ' ');
    EXPECT_EQ(head.at(0), "tovask-find");
    chunk_ = std::stoull(head.at(2));
    std::set<std::string> listed;
    for (const std::string& name : split(lines.at(1).substr(1), ' ')) {
      listed.insert("find/w/" + name + ".bin");
    }
    for (std::size_t i = 2; i < lines.size(); ++i) {
      const std::vector<std::string> f = split(lines[i], '\t');
      areas_.push_back({f.at(0), std::stoull(f.at(1)), std::stoull(f.at(2))});
      if (areas_.size() > 1) {
        const Area& before = areas_[areas_.size() - 2];
        EXPECT_GE(areas_.back().base, before.base + before.count) << "areas overlap";
      }
    }
    std::set<std::string> shards;
    for (const auto& [path, bytes] : files) {
      if (path.rfind("find/w/", 0) != 0) continue;
      read_shard(path, bytes);
      shards.insert(path);
    }
    EXPECT_EQ(shards, listed) << "the shards areas.txt names";
  }

  const std::vector<Area>& areas() const { return areas_; }

  // The shard each word is in, and its entries.
  std::map<std::string, std::pair<std::string, std::vector<std::uint64_t>>> words;

  std::set<std::uint64_t> find(const std::string& prefix_utf8, std::set<std::string>* shards) {
    std::set<std::uint64_t> found;
    for (const auto& [word, where] : words) {
      if (word.rfind(prefix_utf8, 0) != 0) continue;
      if (shards != nullptr) shards->insert(where.first);
      found.insert(where.second.begin(), where.second.end());
    }
    return found;
  }

  Row row(std::uint64_t number, std::string* chunk_path = nullptr) const {
    std::size_t a = 0;
    while (a + 1 < areas_.size() && areas_[a + 1].base <= number) ++a;
    const std::uint64_t local = number - areas_[a].base;
    EXPECT_LT(local, areas_[a].count);
    const std::string path =
        "find/" + areas_[a].folder + "/" + std::to_string(local / chunk_) + ".txt";
    if (chunk_path != nullptr) *chunk_path = path;
    const std::vector<std::string> lines = split(files_.at(path), '\n');
    Row row;
    row.area = lines.at(0);
    std::uint64_t at = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
      if (!lines[i].empty() && lines[i][0] == '\t') {
        row.page = lines[i].substr(1);
        continue;
      }
      if (at++ != local % chunk_) continue;
      const std::vector<std::string> f = split(lines[i], '\t');
      row.name = f.at(0);
      row.description = f.size() > 1 ? f[1] : "";
      if (f.size() > 2) {
        row.row_id = f[2];
      } else {
        row.row_id = "f-";
        for (const char c : row.name) {
          if (std::isalnum(static_cast<unsigned char>(c)) || c == '.') {
            row.row_id += c;
          } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "_%02X", static_cast<unsigned char>(c));
            row.row_id += hex;
          }
        }
      }
      return row;
    }
    ADD_FAILURE() << "no entry " << number << " in " << path;
    return row;
  }

 private:
  static std::uint64_t varint(const std::string& bytes, std::size_t& p) {
    std::uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
      const auto b = static_cast<unsigned char>(bytes.at(p++));
      v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
      if (b < 0x80) return v;
    }
  }
  void read_shard(const std::string& path, const std::string& bytes) {
    std::string word;
    for (std::size_t p = 0; p < bytes.size();) {
      const std::uint64_t shared = varint(bytes, p);
      const std::uint64_t rest = varint(bytes, p);
      ASSERT_LE(shared, word.size()) << path;
      word = word.substr(0, shared) + bytes.substr(p, rest);
      p += rest;
      ASSERT_EQ(words.count(word), 0u) << word << " twice, in " << path;
      std::vector<std::uint64_t>& numbers = words[word].second;
      words[word].first = path;
      std::uint64_t number = 0;
      for (std::uint64_t d; (d = varint(bytes, p)) != 0;) {
        number = numbers.empty() ? d - 1 : number + d;
        numbers.push_back(number);
      }
    }
  }

  const std::map<std::string, std::string>& files_;
  std::uint64_t chunk_ = 0;
  std::vector<Area> areas_;
};

// The words of an entry as the find box is to match them, from the board's bytes: the name
// whole, the description's runs of letters and digits (ANSI colour left out), lower-cased.
std::set<std::string> entry_words(const TestEntry& e) {
  const auto lower = [](std::string text) {
    for (char& c : text) {
      const auto u = static_cast<unsigned char>(c);
      if (u >= 'A' && u <= 'Z') c = static_cast<char>(u + 32);
      if (u == 0x90) c = static_cast<char>(0x82);  // E acute
      if (u == 0x9A) c = static_cast<char>(0x81);  // U umlaut
    }
    return cp437_text_to_utf8(text);
  };
  std::set<std::string> words = {lower(e.name)};
  std::string text = e.description;
  for (std::size_t esc; (esc = text.find('\x1b')) != std::string::npos;) {
    text.erase(esc, text.find('m', esc) + 1 - esc);
  }
  std::string word;
  for (const char c : text + " ") {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || u == 0x82 || u == 0x84 || u == 0x9A) {
      word += c;
    } else if (!word.empty()) {
      words.insert(lower(word));
      word.clear();
    }
  }
  return words;
}

std::string shown(const std::string& cp437) { return cp437_text_to_utf8(cp437); }

// Every prefix of two or more letters of every word of the board, and some of no word: the
// index finds exactly the entries a scan of the board finds, each in the shard of its first
// two letters (an accented letter as its plain one, anything else in the catch-all), and each
// found entry's details (area, page, row id, name, first description line) are its own.
TEST(FindIndexWriter, FindsWhatAScanFindsAndNothingElse) {
  FakeSiteFolder folder;
  const std::vector<TestArea> board = test_board();
  write_board(folder, board);
  FindData data(folder.files);

  std::vector<std::pair<std::size_t, std::size_t>> entries;  // (area, entry) by number order
  std::set<std::string> prefixes = {"zz", "qq", "pac-x", "gu ", "\xc3\xa9"};
  for (std::size_t a = 0; a < board.size(); ++a) {
    for (std::size_t i = 0; i < board[a].entries.size(); ++i) {
      entries.emplace_back(a, i);
      for (const std::string& w : entry_words(board[a].entries[i])) {
        for (std::size_t n = 2; n <= w.size(); ++n) prefixes.insert(w.substr(0, n));
      }
    }
  }
  // Number -> (area, entry): the areas with entries, in board order.
  std::map<std::uint64_t, std::pair<std::size_t, std::size_t>> by_number;
  {
    std::size_t next = 0;
    for (const FindData::Area& area : data.areas()) {
      for (std::uint64_t k = 0; k < area.count; ++k) by_number[area.base + k] = entries.at(next++);
    }
    ASSERT_EQ(next, entries.size());
  }
  for (const std::string& prefix : prefixes) {
    std::set<std::pair<std::size_t, std::size_t>> scanned;
    for (const auto& [a, i] : entries) {
      for (const std::string& w : entry_words(board[a].entries[i])) {
        if (w.rfind(prefix, 0) == 0) scanned.emplace(a, i);
      }
    }
    std::set<std::string> shards;
    std::set<std::pair<std::size_t, std::size_t>> indexed;
    for (const std::uint64_t n : data.find(prefix, &shards)) indexed.insert(by_number.at(n));
    EXPECT_EQ(indexed, scanned) << prefix;
    EXPECT_LE(shards.size(), 1u) << prefix;
  }
  // The shards of some words, by their first two letters.
  const std::vector<std::pair<std::string, std::string>> shard_of = {
      {"ut000.zip", "find/w/ut.bin"},
      {"arcade", "find/w/ar.bin"},
      {"caf\xc3\xa9.zip", "find/w/ca.bin"},
      {"\xc3\xbc"
       "ber",
       "find/w/ub.bin"},
      {"-read.me", "find/w/_.bin"},
      {"levels", "find/w/le.bin"},
      {"v295", "find/w/v2.bin"},
  };
  for (const auto& [word, shard] : shard_of) {
    ASSERT_EQ(data.words.count(word), 1u) << word;
    EXPECT_EQ(data.words[word].first, shard) << word;
  }
  EXPECT_EQ(data.words.count("x"), 0u) << "a one-letter name is no word";
  EXPECT_EQ(data.words.count("33m"), 0u) << "an escape sequence is no word";

  for (const auto& [number, where] : by_number) {
    const TestEntry& e = board[where.first].entries[where.second];
    std::string chunk;
    const FindData::Row row = data.row(number, &chunk);
    EXPECT_EQ(row.area, shown(board[where.first].name)) << number;
    EXPECT_EQ(row.page, e.page) << number;
    EXPECT_EQ(row.row_id, e.row_id) << number;
    EXPECT_EQ(row.name, shown(e.name)) << number;
    if (e.name == "PAC-MAN.ZIP" && e.row_id == "f-PAC_2DMAN.ZIP") {
      EXPECT_EQ(row.description, "Arcade game clone");
    } else if (e.name == "CAF\x90.ZIP") {
      EXPECT_EQ(row.description,
                "\xc3\x9c"
                "ber caf\xc3\xa9 game for two");
    } else {
      EXPECT_EQ(row.description, shown(e.description.substr(0, e.description.find('\n'))));
    }
  }
  // An area's chunk holds its entries only; no area without entries has a line.
  for (const FindData::Area& area : data.areas()) EXPECT_NE(area.folder, "");
  EXPECT_EQ(data.areas().size(), 3u);
  EXPECT_EQ(folder.files.count("find/area/util/2.txt"), 1u);
  EXPECT_EQ(folder.files.count("find/area/util/3.txt"), 0u);
}

// With a spill threshold of a few pairs the writer spills often (each shard's pairs spread over
// many blocks of the scratch file) and reads them back into the same bytes as a writer that
// spills at most once.
TEST(FindIndexWriter, SpilledRunsMergeIntoTheSameFiles) {
  FakeSiteFolder once;
  FakeSiteFolder often;
  const std::vector<TestArea> board = test_board(700);
  EXPECT_LE(write_board(once, board), 1u);
  EXPECT_GT(write_board(often, board, spill_at(64)), 100u);
  EXPECT_EQ(often.files, once.files);
}

// A second run over the first run's files: a change in one area leaves every other area's
// numbers, its chunks and every shard without a word of the changed area as they were.
TEST(FindIndexWriter, AChangeInOneAreaKeepsTheOtherAreasFiles) {
  struct Case {
    std::string what;
    std::function<void(std::vector<TestArea>&)> change;
    std::string area;  // the folder that changed
  };
  const std::vector<Case> cases = {
      {"a description changes", [](auto& b) { b[2].entries[3].description = "Read me at once\n"; },
       "area/games"},
      {"an entry is added",
       [](auto& b) {
         b[2].entries.push_back({"area/games/index.html", "f-NEW.ZIP", "NEW.ZIP", "Fresh one\n"});
       },
       "area/games"},
      {"the first area grows within its room",
       [](auto& b) {
         for (int i = 0; i < 40; ++i) {
           const std::string name = "ZED" + std::to_string(i) + ".ZIP";
           b[0].entries.push_back({"area/util/2.html", "f-" + name, name, "zed tool\n"});
         }
       },
       "area/util"},
      {"an entry is removed", [](auto& b) { b[3].entries.pop_back(); }, "area/docs"},
  };
  for (const Case& c : cases) {
    FakeSiteFolder folder;
    std::vector<TestArea> board = test_board();
    write_board(folder, board);
    folder.commit();
    const std::map<std::string, std::string> before = folder.last;
    const FindData old_data(before);
    std::vector<TestArea> changed = board;
    c.change(changed);
    write_board(folder, changed);
    const FindData new_data(folder.files);

    // The words of the changed area, before and after.
    std::set<std::string> touched;
    for (const auto* b : {&board, &changed}) {
      for (const TestArea& area : *b) {
        for (const TestEntry& e : area.entries) {
          if (e.page.rfind(c.area + "/", 0) != 0) continue;
          for (const std::string& w : entry_words(e)) touched.insert(w);
        }
      }
    }
    std::set<std::string> touched_shards;
    for (const std::string& w : touched) {
      for (const FindData* d : {&old_data, &new_data}) {
        const auto it = d->words.find(w);
        if (it != d->words.end()) touched_shards.insert(it->second.first);
      }
    }
    std::size_t kept = 0;
    for (const auto& [path, bytes] : folder.files) {
      if (path == "find/areas.txt" || touched_shards.count(path) != 0 ||
          path.rfind("find/" + c.area + "/", 0) == 0) {
        continue;
      }
      ASSERT_EQ(before.count(path), 1u) << c.what << ": " << path;
      EXPECT_EQ(bytes, before.at(path)) << c.what << ": " << path;
      ++kept;
    }
    EXPECT_GT(kept, 10u) << c.what;
    for (std::size_t a = 0; a < old_data.areas().size(); ++a) {
      if (old_data.areas()[a].folder == c.area) continue;
      EXPECT_EQ(new_data.areas()[a].base, old_data.areas()[a].base) << c.what;
    }
  }
}

// The next night as the site makes it: every area whose entries did not change is kept, the
// others are read. The find data come out as when every area is read again, and only the
// shards that hold a word of a changed area (before or after) are read back; an area that is
// renumbered, gone or new is no exception.
TEST(FindIndexWriter, KeepingTheUnchangedAreasGivesWhatReadingThemGives) {
  struct Case {
    std::string what;
    std::function<void(std::vector<TestArea>&)> change;
    bool few_reads;  // only the shards of the changed areas' words are read
  };
  const std::vector<Case> cases = {
      {"a description changes", [](auto& b) { b[2].entries[3].description = "Quasars\n"; }, true},
      {"an entry is added",
       [](auto& b) {
         b[3].entries.push_back({"area/docs/index.html", "f-NEW.ZIP", "NEW.ZIP", "Zany one\n"});
       },
       true},
      {"an area is gone", [](auto& b) { b.erase(b.begin() + 3); }, true},
      {"an area is new",
       [](auto& b) {
         b.push_back({"Fresh", {{"area/fresh/index.html", "f-Q.ZIP", "Q.ZIP", "Quaint\n"}}});
       },
       true},
      {"the first area outgrows its room and renumbers the next",
       [](auto& b) {
         for (int i = 0; i < 100; ++i) {
           const std::string name = "ZED" + std::to_string(i) + ".ZIP";
           b[0].entries.push_back({"area/util/2.html", "f-" + name, name, "zed tool\n"});
         }
       },
       false},
  };
  const auto folder_of = [](const TestArea& a) {
    return a.entries.empty() ? std::string()
                             : a.entries[0].page.substr(0, a.entries[0].page.rfind('/'));
  };
  for (const Case& c : cases) {
    FakeSiteFolder read_again;
    FakeSiteFolder kept;
    const std::vector<TestArea> board = test_board();
    for (FakeSiteFolder* f : {&read_again, &kept}) {
      write_board(*f, board, spill_at(4096));
      f->commit();
    }
    std::vector<TestArea> changed = board;
    c.change(changed);
    const auto same_entries = [](const TestArea& a, const TestArea& b) {
      return a.entries.size() == b.entries.size() &&
             std::equal(a.entries.begin(), a.entries.end(), b.entries.begin(),
                        [](const TestEntry& x, const TestEntry& y) {
                          return x.page == y.page && x.row_id == y.row_id && x.name == y.name &&
                                 x.description == y.description;
                        });
    };
    std::set<std::string> same;   // the areas whose entries are as they were
    std::set<std::string> words;  // of the other areas, before and after
    const std::vector<TestArea>* const boards[] = {&board, &changed};
    for (const std::vector<TestArea>* b : boards) {
      const std::vector<TestArea>& other_board = b == &board ? changed : board;
      for (const TestArea& area : *b) {
        const auto other =
            std::find_if(other_board.begin(), other_board.end(),
                         [&](const TestArea& x) { return folder_of(x) == folder_of(area); });
        if (other != other_board.end() && same_entries(area, *other)) {
          same.insert(folder_of(area));
          continue;
        }
        for (const TestEntry& e : area.entries) {
          for (const std::string& w : entry_words(e)) words.insert(w);
        }
      }
    }
    same.erase("");
    write_board(read_again, changed, spill_at(4096));
    write_board(kept, changed, spill_at(4096), same);
    EXPECT_EQ(kept.files, read_again.files) << c.what;
    if (!c.few_reads) continue;
    const FindData old_data(kept.last);
    const FindData new_data(kept.files);
    std::set<std::string> shards;
    for (const std::string& w : words) {
      for (const FindData* d : {&old_data, &new_data}) {
        const auto it = d->words.find(w);
        if (it != d->words.end()) shards.insert(it->second.first);
      }
    }
    std::size_t shard_reads = 0;
    for (const std::string& path : kept.read_paths) {
      if (!path.starts_with("find/w/")) continue;
      ++shard_reads;
      EXPECT_EQ(shards.count(path), 1u) << c.what << ": read " << path;
    }
    EXPECT_GT(shard_reads, 0u) << c.what;
  }
}

// An area that outgrows its room takes the start of the next area's, which moves up inside
// its own room: the areas after it keep their numbers.
TEST(FindIndexWriter, AnAreaThatOutgrowsItsRoomMovesOnlyTheNext) {
  FakeSiteFolder folder;
  std::vector<TestArea> board = test_board();
  write_board(folder, board);
  folder.commit();
  const FindData old_data(folder.last);
  std::vector<TestArea> grown = test_board(392);
  write_board(folder, grown);
  const FindData new_data(folder.files);
  ASSERT_EQ(new_data.areas().size(), 3u);
  EXPECT_EQ(new_data.areas()[0].base, old_data.areas()[0].base);
  EXPECT_GT(new_data.areas()[1].base, old_data.areas()[1].base);
  EXPECT_EQ(new_data.areas()[2].base, old_data.areas()[2].base);
  EXPECT_EQ(folder.files.at("find/area/docs/0.txt"), folder.last.at("find/area/docs/0.txt"));
}

// An area the run did not read keeps its find data: a run that keeps it writes the same files
// as one that reads it again unchanged, also when the area before it grew and its numbers move.
TEST(FindIndexWriter, KeepsAnAreaTheRunDidNotRead) {
  struct Case {
    std::string what;
    int large;  // the first area's entries in the second run
    std::set<std::string> kept;
  };
  const std::vector<Case> cases = {
      {"the same board", 300, {"area/games"}},
      {"the area before it grown past its room", 500, {"area/games"}},
      {"two areas kept", 340, {"area/games", "area/docs"}},
  };
  for (const Case& c : cases) {
    FakeSiteFolder read_again;
    FakeSiteFolder kept;
    for (FakeSiteFolder* f : {&read_again, &kept}) {
      write_board(*f, test_board(), spill_at(4096));
      f->commit();
    }
    write_board(read_again, test_board(c.large));
    write_board(kept, test_board(c.large), spill_at(4096), c.kept);
    EXPECT_EQ(kept.files, read_again.files) << c.what;
  }
  // An area the last run did not write is no area.
  FakeSiteFolder folder;
  FindIndexWriter writer(folder);
  EXPECT_FALSE(writer.keep_area("area/games"));
  writer.write();
  EXPECT_EQ(
      folder.files,
      (std::map<std::string, std::string>{
          {"find/areas.txt", "tovask-find 1 " + std::to_string(kFindChunkEntries) + " 0\n\t\n"}}));
  // Nor is one of a last run whose chunks were of another size.
  FakeSiteFolder resized;
  write_board(resized, test_board());
  resized.commit();
  FindIndexWriter other_size(resized);
  EXPECT_FALSE(other_size.can_keep_area("area/games"));
  EXPECT_FALSE(other_size.keep_area("area/games"));
}

// Through the site's own folder, run after run: the same board again leaves every file of the
// find data as it was, a kept area's chunks are kept, and a changed description rewrites its
// area's chunk and the shards of its words alone.
TEST(FindIndexWriter, ThroughTheSiteFolderRewritesOnlyWhatChanged) {
  MemoryFiles files;
  const auto run = [&](const std::vector<TestArea>& board, const std::set<std::string>& kept) {
    std::unique_ptr<SiteFolder> folder = SiteFolder::open(files, "site");
    write_board(*folder, board, small_chunks(), kept);
    return folder->commit();
  };
  const SiteFolder::Changes first = run(test_board(), {});
  EXPECT_GT(first.written, 30u);
  const std::uint64_t total = first.written;

  // Every shard is kept as it is, unread, and so are the games area's chunk and shards.bin; the
  // rest come out as they were: areas.txt, the utilities' three chunks and the docs' one, and
  // the two areas' shards.bin.
  SiteFolder::Changes again = run(test_board(), {"area/games"});
  EXPECT_EQ(again.written, 0u);
  EXPECT_EQ(again.removed, 0u);
  EXPECT_EQ(again.unchanged, 7u);
  EXPECT_EQ(again.unchanged + again.kept, total);

  std::vector<TestArea> changed = test_board();
  changed[3].entries[0].description = "A guide to quasars\n";  // was "A guide to doors"
  const SiteFolder::Changes after = run(changed, {});
  // The docs chunk and shards.bin, the shard of "quasars" (with the FAQ's "questions") and the
  // one of "doors" (a word of the utilities too: its list lost an entry).
  EXPECT_EQ(after.written, 4u);
  EXPECT_EQ(after.removed, 0u);
  EXPECT_EQ(after.written + after.unchanged + after.kept, total);
}

std::optional<std::filesystem::path> find_node() {
  const char* path = std::getenv("PATH");
  for (const std::string& dir : split(path != nullptr ? path : "/usr/bin", ':')) {
    const std::filesystem::path node = std::filesystem::path(dir) / "node";
    if (!dir.empty() && std::filesystem::exists(node)) return node;
  }
  return std::nullopt;
}

// The find script itself, in Node over the files the writer made (with a stand-in for the
// page's DOM that has no innerHTML): for each query the count and the list are those of the
// index, in board order, the first 100 of them listed, links to each row; only the word's
// shard and the chunks of the entries shown are fetched.
TEST(FindScript, ListsWhatTheIndexFinds) {
  const std::optional<std::filesystem::path> node = find_node();
  if (!node) GTEST_SKIP() << "no node on PATH";
  FakeSiteFolder folder;
  const std::vector<TestArea> board = test_board();
  write_board(folder, board);
  TempDir site;
  for (const auto& [path, bytes] : folder.files) site.write(path, bytes);
  site.write("site.js", kFindScript);

  struct Query {
    std::string typed;
    std::string count;               // the status line
    std::vector<std::string> first;  // the first items ("href|area|name|desc"), when given
    // What it may fetch, when given (a file loaded for an earlier query is not fetched again).
    std::optional<std::vector<std::string>> fetched = std::nullopt;
  };
  const std::vector<Query> queries = {
      {"PAC",
       "2",
       {"area/games/index.html#f-PAC_2DMAN.ZIP\tGames|PAC-MAN.ZIP|Arcade game clone",
        "area/games/index.html#f-PAC_2DMAN.ZIP-2\tGames|PAC-MAN.ZIP|"
        "Another <img src=x onerror=alert(1)> arcade game"}},
      {"Caf\xc3\x89",
       "1",
       {"area/games/index.html#f-CAF_90.ZIP\tGames|CAF\xc3\x89.ZIP|"
        "\xc3\x9c"
        "ber caf\xc3\xa9 game for two"},
       std::vector<std::string>{"find/areas.txt", "find/w/ca.bin", "find/area/games/0.txt"}},
      {"\xc3\xbc"
       "b",
       "1",
       {},
       std::vector<std::string>{"find/w/ub.bin"}},
      {"-re", "1", {"area/games/index.html#f-_2DREAD.ME\tGames|-READ.ME|Read me first"}},
      {"arcade levels", "1", {}},
      {"levels arcade", "1", {}},
      {"ut29",
       "10",
       {"area/util/2.html#f-UT290.ZIP\tUtilities \xc3\xa4 more|UT290.ZIP|utility archive v290"}},
      {"ut",
       "300",
       {"area/util/index.html#f-UT000.ZIP\tUtilities \xc3\xa4 more|UT000.ZIP|"
        "arcade disk v0"}},
      {"d", "", {}},
      {"gu d zzz", "0", {}, std::vector<std::string>{"find/w/gu.bin"}},
      {"qqq", "0", {}, std::vector<std::string>{}},
      {"  ", "", {}},
  };
  std::vector<std::string> argv = {
      node->string(), std::string(TOVASK_SOURCE_DIR) + "/tests/browser/find/node_check.mjs",
      site.str(), (site.path() / "site.js").string()};
  for (const Query& q : queries) argv.push_back(q.typed);
  const ProcessResult result = run_process(argv, {}, site.path());
  ASSERT_EQ(result.exit_status, 0) << result.output;

  // The output, query by query.
  struct Shown {
    std::string status;
    std::vector<std::string> items;
    std::vector<std::string> fetched;
  };
  std::map<std::string, Shown> shown_for;
  std::string current;
  for (const std::string& line : split(result.output, '\n')) {
    ASSERT_GE(line.size(), 2u) << line;
    const std::string rest = line.substr(2);
    switch (line[0]) {
      case 'Q':
        current = rest;
        break;
      case 'S':
        shown_for[current].status = rest;
        break;
      case 'L':
        shown_for[current].items.push_back(rest);
        break;
      case 'F':
        shown_for[current].fetched.push_back(rest);
        break;
      default:
        FAIL() << line;
    }
  }
  FindData data(folder.files);
  for (const Query& q : queries) {
    const Shown& s = shown_for[q.typed];
    EXPECT_EQ(s.status, q.count) << q.typed;
    for (std::size_t i = 0; i < q.first.size() && i < s.items.size(); ++i) {
      EXPECT_EQ(s.items[i], q.first[i]) << q.typed;
    }
    if (q.fetched) {
      for (const std::string& f : s.fetched) {
        EXPECT_NE(std::find(q.fetched->begin(), q.fetched->end(), f), q.fetched->end())
            << q.typed << " fetched " << f;
      }
    }
    // The list is the index's first 100 in board order.
    std::set<std::uint64_t> found;
    bool first_word = true;
    std::istringstream words(q.typed);
    for (std::string w; words >> w;) {
      for (char& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (w == "caf\xc3\x89") w = "caf\xc3\xa9";
      if (w.size() < 2) continue;
      const std::set<std::uint64_t> these = data.find(w, nullptr);
      if (first_word) {
        found = these;
      } else {
        std::set<std::uint64_t> both;
        for (const std::uint64_t n : found) {
          if (these.count(n) != 0) both.insert(n);
        }
        found = both;
      }
      first_word = false;
    }
    std::vector<std::string> expected;
    for (const std::uint64_t n : found) {
      if (expected.size() == 100) break;
      const FindData::Row row = data.row(n);
      expected.push_back(row.page + "#" + row.row_id + "\t" + row.area + "|" + row.name + "|" +
                         row.description);
    }
    EXPECT_EQ(s.items, expected) << q.typed;
    if (!first_word) {
      EXPECT_EQ(s.status, std::to_string(found.size())) << q.typed;
    }
  }
}

}  // namespace
}  // namespace tovask::testing
