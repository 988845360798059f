/*
 * Feeds made-up and real file listings through the JSON catalogue sink and checks what comes out.
 * catalogue_of() runs one board into memory and returns the text that commit() puts in place. Two
 * tests write that text to a temporary directory and have a Python script judge it against the
 * schema, one beside the values from board_cases(), the other beside line counts taken from the
 * files themselves. The scripts print their problems or a bare ok, and that output is what the C++
 * side compares. Both are skipped without the jsonschema module; the last test compares text
 * directly and needs no Python.
 */
#include "publish/json_catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/area_feed.h"
#include "support/board.h"
#include "support/corpus.h"
#include "support/memory_files.h"
#include "support/news_by_name.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace tovask::testing {
namespace {

// Named by its full path, so that has_validator() looks for the module in the same interpreter
// that later runs the scripts.
constexpr const char* kPython = "/usr/bin/python3";
// Looked up once, before the tests start. The directory need not exist: the test that reads it
// skips when it is not there.
const std::filesystem::path kCorpus = corpus_directory();
// A constant rather than the clock's year, so the dates expected below, such as 03-17-26 read as
// 2026 and 12-31-99 as 1999, are checked under the same run year whatever day the tests run.
constexpr int kRunYear = 2026;
// Taken from the source tree, so the schema under test is the documented one and a change to it is
// checked against the sink's output at once.
const std::filesystem::path kSchema =
    std::filesystem::path(TOVASK_SOURCE_DIR) / "docs" / "catalog.schema.json";

// The judge: Debian's JSON Schema validator and Python's own JSON reader. The catalogue must
// be strict UTF-8 without a repeated key, valid against the schema, and equal as values to
// the document expected. The schema must be able to say no: copies changed in ways it forbids
// have to fail it.
constexpr const char* kJudge = R"py(
import copy, json, sys
import jsonschema

def no_repeated_keys(pairs):
    keys = [k for k, _ in pairs]
    if len(keys) != len(set(keys)):
        raise ValueError("a repeated key in %r" % keys)
    return dict(pairs)

schema = json.load(open(sys.argv[1], encoding="utf-8"))
jsonschema.Draft202012Validator.check_schema(schema)
validator = jsonschema.Draft202012Validator(
    schema, format_checker=jsonschema.Draft202012Validator.FORMAT_CHECKER)
with open(sys.argv[2], encoding="utf-8", errors="strict") as f:
    catalogue = json.load(f, object_pairs_hook=no_repeated_keys)
expected = json.load(open(sys.argv[3], encoding="utf-8"))
problems = ["invalid at %s: %s" % (list(e.absolute_path), e.message)
            for e in validator.iter_errors(catalogue)]
if catalogue != expected:
    problems.append("values differ:\n got      %s\n expected %s" % (
        json.dumps(catalogue, ensure_ascii=False, sort_keys=True),
        json.dumps(expected, ensure_ascii=False, sort_keys=True)))

def changed(change):
    document = copy.deepcopy(catalogue)
    change(document)
    return document
tampered = {
    "an unknown key": changed(lambda d: d.update(extra=1)),
    "the earlier version of the format": changed(lambda d: d["format"].update(version=1)),
    "totals without the entries' count": changed(lambda d: d["totals"].pop("entries")),
    "an entries' count as a fraction": changed(lambda d: d["totals"].update(entry_bytes=0.5)),
    "a total as text": changed(lambda d: d["totals"].update(files="1")),
    "a bad generation time": changed(lambda d: d.update(generated="18 March 2026")),
}
if catalogue["areas"] and catalogue["areas"][0]["lines"]:
    tampered["a line without its number"] = changed(
        lambda d: d["areas"][0]["lines"][0].pop("line"))
    tampered["a line both text and entry"] = changed(
        lambda d: d["areas"][0]["lines"][0].update(name="X", size=None, size_text="", date=None,
                                                    date_text="", description=[]))
entries = [(a, l) for a, area in enumerate(catalogue["areas"])
           for l, line in enumerate(area["lines"]) if "new" in line]
if entries:
    a, l = entries[0]
    def entry_change(change):
        return changed(lambda d: change(d["areas"][a]["lines"][l]))
    tampered["new without first_seen"] = entry_change(lambda e: e.pop("first_seen"))
    tampered["new with a null first_seen"] = entry_change(
        lambda e: e.update(new=True, first_seen=None))
    tampered["first_seen not a date"] = entry_change(lambda e: e.update(first_seen="Mar-18-2026"))
for what, document in tampered.items():
    if validator.is_valid(document):
        problems.append("the schema accepts " + what)
print("\n".join(problems) if problems else "ok")
)py";

// The catalogue of `areas`; with `news`, as a run that keeps a state makes it.
std::string catalogue_of(const std::vector<FedArea>& areas, const BoardSummary& summary,
                         const std::optional<std::map<std::string, EntryNews>>& news = {}) {
  MemoryFiles files;
  std::optional<NewsByName> tracker;
  // A map that is present but empty still counts as a kept state: it makes a tracker, and the
  // option below is then set as well.
  if (news) tracker.emplace(*news);
  // The option and the tracker pointer both follow from `news`, so they cannot disagree. The sink
  // gets a bare pointer, so the tracker has to outlive it; being declared first, it is destroyed
  // last.
  auto sink = make_json_catalogue(files.create_replacement("FILES.JSN"), kRunYear,
                                  {.news = news.has_value()}, tracker ? &*tracker : nullptr);
  feed_board(*sink, areas, summary);
  // feed_board() leaves the commit to its caller, which gives this moment to look: everything has
  // been fed, yet the name must not exist, or a run that failed here would leave a half-made
  // catalogue behind.
  EXPECT_FALSE(files.exists("FILES.JSN")) << "the catalogue is in place before commit()";
  sink->commit();
  // If commit() put nothing under this name, at() throws and the test fails. The text is returned
  // as a copy, because `files` ends with this function.
  return files.files.at("FILES.JSN");
}

struct BoardCase {
  std::string name;
  std::vector<FedArea> areas;
  BoardSummary summary;
  // Compared after parsing, so spacing and the order of keys are free here, while the order of
  // areas, lines and description parts counts.
  std::string expected;                                  // the catalogue's values, as JSON
  // Left without a value, the case runs with no tracker at all, and its entries are expected to
  // have neither "first_seen" nor "new".
  std::optional<std::map<std::string, EntryNews>> news;  // a kept state's
};

std::vector<BoardCase> board_cases() {
  // Quotes, backslashes, control bytes, ANSI escapes, code page 437 letters, shading, box
  // drawing and the no-break space; an entry date that is no day; continuation lines by "|"
  // and by tab; a line longer than 255 characters, lines ended by LF alone, an empty file.
  const std::vector<FedArea> nasty = {
      {{1, "Quote \"q\" \\ back \x8E", 10, "C:\\FILES\\NASTY"},
       crlf({"\"quoted\" \\x\x01\x07\tend",
             "\x1B[1;31mRed\x1B[0m \xB0\xB1\xB2 \xC9\xCD\xBB \x82\xFF",
             entry("CAF\x90.ZIP", "1,024", "Say \"hi\" \\ \x1B[5mblink\x1B[0m", "02-30-93"),
             "   | more \x03\x10\x18text", "EMPTY.ZIP    ", "BIG.ISO    734003200 2024-01-31 Big",
             "\tTabbed on", ""})},
      {{2, "Long lines", -5, "D:\\LONG"},
       crlf({"LONG.LBR     " + std::string(287, 'd'), "A.ZIP  one\nB.ZIP  two",
             entry("MEGA.DAT", "1048576", "A megabyte", "12-31-99")})},
      {{3, "Empty", 0, ""}, ""},
  };
  BoardSummary nasty_summary;
  // The spaces at both ends are part of the check: the title is expected with them, and only its
  // last letter changes, from code page 437 to UTF-8.
  nasty_summary.title = "  Board \x8E  ";
  nasty_summary.date_text = "Mar-18-2026";
  // The last value is the offset from UTC in minutes: -330 is 5 hours 30 minutes behind, expected
  // as "-05:30".
  nasty_summary.generated = DateTime{2026, 3, 18, 9, 5, 7, -330};
  // "files" and "bytes" are narrower than "entries" and "entry_bytes". In the first area BIG.ISO,
  // whose line is laid out differently, counts only in the latter: 1024 against 1024 + 734003200 =
  // 734004224. EMPTY.ZIP has no size and adds an entry but no bytes. "kb" goes by thousands,
  // rounded to the nearest: 1048576 bytes give 1049. A date that is no day, 02-30-93, becomes null
  // while its text stays. The raw string leaves the backslashes for the JSON reader to decode.
  const std::string nasty_expected = R"json({
    "format": {"name": "tovask-catalogue", "version": 2},
    "areas": [
      {"number": 1, "name": "Quote \"q\" \\ back Ä", "security": 10, "path": "C:\\FILES\\NASTY",
       "files": 1, "bytes": 1024, "kb": 1, "entries": 3, "entry_bytes": 734004224,
       "lines": [
         {"line": 1, "text": "\"quoted\" \\x☺•\tend"},
         {"line": 2, "text": "Red ░▒▓ ╔═╗ é\u00a0"},
         {"line": 3, "name": "CAFÉ.ZIP", "size": 1024, "size_text": "1,024", "date": null,
          "date_text": "02-30-93", "description": ["Say \"hi\" \\ blink", "more ♥►↑text"]},
         {"line": 5, "name": "EMPTY.ZIP", "size": null, "size_text": "", "date": null,
          "date_text": "", "description": []},
         {"line": 6, "name": "BIG.ISO", "size": 734003200, "size_text": "734003200",
          "date": "2024-01-31", "date_text": "2024-01-31", "description": ["Big", "Tabbed on"]},
         {"line": 8, "text": ""}]},
      {"number": 2, "name": "Long lines", "security": -5, "path": "D:\\LONG",
       "files": 1, "bytes": 1048576, "kb": 1049, "entries": 4, "entry_bytes": 1048576,
       "lines": [
         {"line": 1, "name": "LONG.LBR", "size": null, "size_text": "", "date": null,
          "date_text": "", "description": ["DESCRIPTION"]},
         {"line": 2, "name": "A.ZIP", "size": null, "size_text": "", "date": null,
          "date_text": "", "description": ["one"]},
         {"line": 3, "name": "B.ZIP", "size": null, "size_text": "", "date": null,
          "date_text": "", "description": ["two"]},
         {"line": 4, "name": "MEGA.DAT", "size": 1048576, "size_text": "1048576",
          "date": "1999-12-31", "date_text": "12-31-99", "description": ["A megabyte"]}]},
      {"number": 3, "name": "Empty", "security": 0, "path": "", "files": 0, "bytes": 0, "kb": 0,
       "entries": 0, "entry_bytes": 0, "lines": []}],
    "title": "  Board Ä  ",
    "date_text": "Mar-18-2026",
    "generated": "2026-03-18T09:05:07-05:30",
    "totals": {"areas": 3, "files": 2, "bytes": 1049600, "kb": 1050, "entries": 7,
               "entry_bytes": 735052800}
  })json";
  std::string expected = nasty_expected;
  // Puts in the same 287 characters the listing was built with. 11 is the length of the
  // placeholder; the search is case-sensitive, so the "description" keys before it do not match.
  expected.replace(expected.find("DESCRIPTION"), 11, std::string(287, 'd'));

  // A kept state: a new entry, one seen earlier, one there before tracking began, and a
  // continuation and a text line, which carry no news.
  const std::vector<FedArea> tracked = {
      {{4, "Tracked", 0, "C:\\TRACKED"},
       crlf({"Header", entry("NEW.ZIP", "100", "New one", "03-17-26"), "   | and more",
             entry("SEEN.ZIP", "200", "Seen before"), entry("ANCIENT.ZIP", "300", "Always here")})},
  };
  // Starts from the first case's summary, so the date text and generation time are expected
  // unchanged; only the title and the start of the "new" period differ.
  BoardSummary tracked_summary = nasty_summary;
  tracked_summary.title = "Tracked";
  tracked_summary.new_since = CalendarDate{2026, 3, 11};
  // Keyed by area number, a slash and the entry's name. ANCIENT.ZIP is left out on purpose: an
  // entry the tracker has no record of must come out with "first_seen" null and "new" false, not
  // without those keys.
  const std::map<std::string, EntryNews> tracked_news = {
      {"4/NEW.ZIP", EntryNews{CalendarDate{2026, 3, 17}, true}},
      {"4/SEEN.ZIP", EntryNews{CalendarDate{2026, 2, 1}, false}},
  };

  BoardSummary empty_summary;
  empty_summary.title = "";
  empty_summary.date_text = "";
  // A zero offset is expected as "+00:00", not as "Z". The judge compares the time as a string, so
  // the two would differ.
  empty_summary.generated = DateTime{1988, 3, 18, 0, 0, 0, 0};
  return {
      {"nasty bytes and odd lines", nasty, nasty_summary, expected, {}},
      {"a kept state", tracked, tracked_summary, R"json({
        "format": {"name": "tovask-catalogue", "version": 2},
        "areas": [
          {"number": 4, "name": "Tracked", "security": 0, "path": "C:\\TRACKED",
           "files": 3, "bytes": 600, "kb": 1, "entries": 3, "entry_bytes": 600,
           "lines": [
             {"line": 1, "text": "Header"},
             {"line": 2, "name": "NEW.ZIP", "size": 100, "size_text": "100", "date": "2026-03-17",
              "date_text": "03-17-26", "first_seen": "2026-03-17", "new": true,
              "description": ["New one", "and more"]},
             {"line": 4, "name": "SEEN.ZIP", "size": 200, "size_text": "200", "date": "1988-03-01",
              "date_text": "03-01-88", "first_seen": "2026-02-01", "new": false,
              "description": ["Seen before"]},
             {"line": 5, "name": "ANCIENT.ZIP", "size": 300, "size_text": "300",
              "date": "1988-03-01", "date_text": "03-01-88", "first_seen": null, "new": false,
              "description": ["Always here"]}]}],
        "title": "Tracked", "date_text": "Mar-18-2026", "generated": "2026-03-18T09:05:07-05:30",
        "new_since": "2026-03-11",
        "totals": {"areas": 1, "files": 3, "bytes": 600, "kb": 1, "entries": 3,
                   "entry_bytes": 600}})json",
       tracked_news},
      {"no areas",
       {},
       empty_summary,
       R"json({
        "format": {"name": "tovask-catalogue", "version": 2}, "areas": [],
        "title": "", "date_text": "", "generated": "1988-03-18T00:00:00+00:00",
        "totals": {"areas": 0, "files": 0, "bytes": 0, "kb": 0, "entries": 0,
                   "entry_bytes": 0}})json",
       {}},
  };
}

// Python exits with a status other than 0 when the import fails. The tests then skip, so a machine
// without the module shows no false failures.
bool has_validator() {
  return run_process({kPython, "-c", "import jsonschema"}, {"PATH=/usr/bin:/bin"},
                     TOVASK_SOURCE_DIR)
             .exit_status == 0;
}

TEST(JsonCatalogue, PassesTheSchemaAndReadsBackAsItsValues) {
  if (!has_validator()) GTEST_SKIP() << kPython << " has no jsonschema module";
  for (const BoardCase& c : board_cases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("catalogue.json", catalogue_of(c.areas, c.summary, c.news));
    dir.write("expected.json", c.expected);
    // With -c, Python's sys.argv starts at "-c", so the schema is argv[1], the catalogue argv[2]
    // and the expected values argv[3], the order the judge opens them in. LANG has Python print in
    // UTF-8, because a report of differing values holds the catalogue's own letters unescaped.
    const ProcessResult result = run_process(
        {kPython, "-c", kJudge, kSchema.string(), (dir.path() / "catalogue.json").string(),
         (dir.path() / "expected.json").string()},
        {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"}, dir.path());
    // The exit status needs no check of its own: bytes that are not UTF-8, broken JSON or a
    // repeated key raise an exception in the judge before it can print ok, so the comparison fails
    // then too.
    EXPECT_EQ(result.output, "ok\n") << dir.read("catalogue.json");
  }
}

// The real files, every one an area: whatever their bytes, the catalogue is valid UTF-8 JSON
// that the schema accepts, its lines numbered in order within each file, the entries' counts
// those of its entry lines.
TEST(JsonCatalogue, CataloguesTheRealFiles) {
  if (!has_validator()) GTEST_SKIP() << kPython << " has no jsonschema module";
  if (!std::filesystem::is_directory(kCorpus)) GTEST_SKIP() << "no corpus at " << kCorpus;
  std::vector<std::filesystem::path> files;
  for (const auto& item : std::filesystem::directory_iterator(kCorpus)) {
    if (item.path().extension() == ".BBS") files.push_back(item.path());
  }
  // A directory is listed in no particular order; sorting gives each file the same area number on
  // every run over the same files.
  std::sort(files.begin(), files.end());
  std::vector<FedArea> areas;
  std::string line_counts;  // the lines of each file as an editor counts them, a Python list
  for (const auto& file : files) {
    const std::string bytes = read_file(file);
    // The number is worked out before the area is added, so the first file becomes area 1. The
    // bytes go in as they were read, with whatever line ends the file has.
    areas.push_back(
        {{static_cast<int>(areas.size()) + 1, file.filename().string(), 0, "C:\\"}, bytes});
    std::size_t count = 0;
    // CR LF together, a lone CR and a lone LF each end one line. A last line without an end
    // counts, but an end at the very end of the file starts no further line. "A\r\nB\rC" moves
    // `at` from 0 to 3, 5 and 6 and gives 3. For a CR as the last byte, compare() sees a single
    // character, finds no pair and steps by 1. An empty file gives 0.
    for (std::size_t at = 0; at < bytes.size(); ++count) {
      const std::size_t end = bytes.find_first_of("\r\n", at);
      if (end == std::string::npos)
        at = bytes.size();
      else
        at = end + (bytes.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    line_counts += (line_counts.empty() ? "" : ",") + std::to_string(count);
  }
  BoardSummary summary;
  summary.title = "Corpus";
  TempDir dir;
  dir.write("catalogue.json", catalogue_of(areas, summary));
  // The line counts are pasted into the script as a Python list, one per area in the same order.
  // They are only an upper bound, since continuation lines take a number without showing it: a
  // file of 10 lines may end at 9 but not at 11. Comparing the numbers with their sorted set
  // catches repeats as well as wrong order. A null size adds 0 to the sum of bytes. At most five
  // schema errors are kept, so one fault repeated over thousands of lines stays readable.
  const std::string check = R"py(
import json, sys, jsonschema
schema = json.load(open(sys.argv[1], encoding="utf-8"))
catalogue = json.load(open(sys.argv[2], encoding="utf-8", errors="strict"))
validator = jsonschema.Draft202012Validator(
    schema, format_checker=jsonschema.Draft202012Validator.FORMAT_CHECKER)
problems = ["invalid at %s: %s" % (list(e.absolute_path), e.message)
            for e in validator.iter_errors(catalogue)][:5]
for area, most in zip(catalogue["areas"], [)py" +
                            line_counts + R"py(]):
    numbers = [line["line"] for line in area["lines"]]
    if numbers != sorted(set(numbers)) or (numbers and not 1 <= numbers[0] <= numbers[-1] <= most):
        problems.append("line numbers of %s out of order or past %d" % (area["name"], most))
    entries = [line for line in area["lines"] if "name" in line]
    if (area["entries"], area["entry_bytes"]) != (len(entries), sum(e["size"] or 0 for e in entries)):
        problems.append("counts of %s not those of its entries" % area["name"])
totals = catalogue["totals"]
if (totals["entries"], totals["entry_bytes"]) != (sum(a["entries"] for a in catalogue["areas"]),
                                                  sum(a["entry_bytes"] for a in catalogue["areas"])):
    problems.append("totals not those of the areas")
print("\n".join(problems) if problems else "ok")
)py";
  const ProcessResult result = run_process(
      {kPython, "-c", check, kSchema.string(), (dir.path() / "catalogue.json").string()},
      {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"}, dir.path(), std::chrono::seconds(60));
  EXPECT_EQ(result.output, "ok\n");
}

}  // namespace
}  // namespace tovask::testing

namespace tovask::testing {
namespace {

// Line numbers over the carries of their digits (9 to 10, 99 to 100, 999 to 1000), with
// continuation lines (which show no number) between, and from 1 again in the next file.
TEST(JsonCatalogue, NumbersEveryLineOverDigitCarries) {
  std::vector<std::string> lines;
  std::string expected;
  for (int i = 1; i <= 1100; ++i) {
    // In each run of seven the entry comes just before the continuation line, so the latter always
    // has an entry to join. It still uses up its number: after 97 comes 99, because 98 is a
    // continuation. The carries fall on different kinds of line: 10 and 100 are text, 1000 is an
    // entry (1000 % 7 is 6).
    if (i % 7 == 6) {
      lines.push_back("F" + std::to_string(i) + ".ZIP  an entry");
    } else if (i % 7 == 0) {
      lines.push_back("   | its description goes on");
      // Leaves before the number is added to `expected`, while `i` goes on counting the line.
      continue;
    } else {
      lines.push_back("Text " + std::to_string(i));
    }
    expected += "{\"line\":" + std::to_string(i) + ",";
  }
  const std::vector<FedArea> areas = {{{1, "Many", 0, "C:\\MANY"}, crlf(lines)},
                                      {{2, "Few", 0, "C:\\FEW"}, crlf({"One", "Two"})}};
  expected += "{\"line\":1,{\"line\":2,";
  const std::string catalogue = catalogue_of(areas, BoardSummary{});
  std::string numbers;
  // Cuts out each piece from the brace to the comma after the number, for example {"line":9, and
  // joins them for one comparison. This relies on the exact text the sink writes, with no spaces
  // and "line" as the first key; a harmless change of layout would fail here though the values
  // stayed right.
  for (std::size_t at = 0; (at = catalogue.find("{\"line\":", at)) != std::string::npos;) {
    const std::size_t end = catalogue.find(',', at);
    numbers += catalogue.substr(at, end + 1 - at);
    at = end;
  }
  EXPECT_EQ(numbers, expected);
}

}  // namespace
}  // namespace tovask::testing
