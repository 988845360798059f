// The side outputs over any FILES.BBS: the page, the catalogue and the feed with every entry's
// news, written in memory (the sanitizers watch the copies that read a block past a field),
// and the modern reading of each line the same whether or not the caller says it holds no LF.

#include "filelists/entry_line.h"
#include "filelists/list_area.h"
#include "filelists/modern_line.h"
#include "fuzz_support.h"
#include "publish/atom_feed.h"
#include "publish/html_page.h"
#include "publish/json_catalogue.h"
#include "publish/side_outputs.h"
#include "publish/web_text.h"
#include "system/text_file.h"

using namespace tovask;

namespace {

// News by the name's first byte: some entries new, some seen before, some never seen.
class ByteNews : public EntryTracker {
 public:
  void begin_area(const ListedArea&) override {}
  EntryNews entry(const ModernLine& entry) override {
    const auto b = static_cast<unsigned char>(entry.name.empty() ? 0 : entry.name[0]);
    if (b % 3 == 0) return {};
    return EntryNews{CalendarDate{2026, 1 + b % 12, 1 + b % 28}, b % 3 == 1};
  }
  void end_area() override {}
};

struct Read {
  ModernKind kind;
  int number;
  std::string line, name, size_text, date_text, description;
  std::optional<std::uint64_t> size;
  std::optional<CalendarDate> date;
  bool operator==(const Read&) const = default;
};

std::vector<Read> modern_lines(const std::vector<std::string>& lines, bool hint) {
  std::vector<Read> read;
  ModernFileReader reader(2026, [&](const ModernLine& m) {
    read.push_back(Read{m.kind, m.number, std::string(m.line), std::string(m.name),
                        std::string(m.size_text), std::string(m.date_text),
                        std::string(m.description), m.size, m.date});
  });
  reader.start_file();
  for (const std::string& line : lines) reader.line(line, hint && is_plain_web_text(line));
  reader.end_file();
  return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines;
  {
    TextReader reader(
        std::make_unique<fuzz::MemoryInput>(bytes, 1 + size % 97, FileName{"F", "F"}));
    for (std::string line; reader.read_text_line(line);) lines.push_back(line);
  }
  TOVASK_FUZZ_CHECK(modern_lines(lines, true) == modern_lines(lines, false));
  // Lines that keep their LFs (split at CR alone, cut at 255), as another caller may hand them.
  std::vector<std::string> with_line_feeds;
  for (std::size_t at = 0; at <= bytes.size();) {
    const std::size_t end = std::min(bytes.find('\r', at), bytes.size());
    const std::size_t cut = std::min(end, at + kMaxLineLength);
    with_line_feeds.push_back(bytes.substr(at, cut - at));
    at = cut == end ? end + 1 : cut;
  }
  TOVASK_FUZZ_CHECK(modern_lines(with_line_feeds, true) == modern_lines(with_line_feeds, false));

  fuzz::MemoryFiles files;
  ByteNews news;
  std::vector<std::unique_ptr<ModernSink>> outputs;
  outputs.push_back(html_page_output(files.create_replacement("P.HTM"), {.news = true}));
  outputs.push_back(json_catalogue_output(files.create_replacement("C.JSN"), {.news = true}));
  outputs.push_back(atom_feed_output(files.create_replacement("F.XML"),
                                     {"https://bbs.example.org/", "p.htm", "f.xml"}));
  auto sink = make_side_outputs(std::move(outputs), 2026, &news);
  BoardSummary summary;
  summary.title = "Fuzz";
  summary.new_since = CalendarDate{2026, 1, 1};
  // The same file as two areas: the second meets the names the first left behind.
  for (int area = 1; area <= 2; ++area) {
    sink->begin_area(ListedArea{area, "Area", 0, "C:\\A"});
    AreaTotals totals;
    for (const std::string& line : lines) {
      sink->line(line);
      if (is_entry_line(line)) totals.entry_count += 1;
    }
    sink->end_area(totals);
  }
  sink->finish(summary);
  sink->commit();
  TOVASK_FUZZ_CHECK(files.files.size() == 3);
  return 0;
}
