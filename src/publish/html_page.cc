#include "publish/html_page.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "filelists/modern_line.h"
#include "publish/side_outputs.h"
#include "publish/streamed_output.h"
#include "publish/web_text.h"
#include "reports/date_time.h"
#include "reports/summary_numbers.h"

namespace tovask {

namespace {

// The sections stream as the areas are listed, but the totals and the index are known only
// at the end. So the page's body is a flex column: <main> with the sections comes first in
// the file, and the <header> and <nav> written by finish() come last but carry a lower CSS
// `order`, so screen and print show them on top. Memory holds only the index: a few numbers
// and the name of each area (and with a kept state the new entries' rows, which finish()
// writes in a section of their own, and the names of one area for the anchors). The document
// <title> is in the head before the board's title is known; it names the page generically, and the
// script copies the heading into it. Entry rows are most of the page, so they are written short:
// cells by position rather than by class, attribute values that need no quotes unquoted, no end
// tags the parser supplies.
constexpr std::string_view kStyle = R"css(
*{box-sizing:border-box}
body{margin:0 auto;max-width:76rem;padding:0 1rem 2rem;display:flex;flex-direction:column;
font:16px/1.4 system-ui,-apple-system,"Segoe UI",sans-serif;color:#111;background:#fff}
header{order:-2}nav{order:-1}
h1{font-size:1.6rem;margin:1rem 0 .2rem}h2{font-size:1.2rem;margin:.6rem 0}
.board-date{margin:0;color:#444}.totals{font-weight:600;margin:.3rem 0 .6rem}
.filter{font:inherit;padding:.3rem .5rem;width:100%;max-width:24rem;margin:.2rem 0 .6rem}
table{border-collapse:collapse;width:100%;margin:.4rem 0}
th,td{padding:.15rem .45rem;border-bottom:1px solid #ddd;text-align:left;vertical-align:top}
th{background:#f2f2f2}th[tabindex]{cursor:pointer}
th[aria-sort=ascending]::after{content:" \25B4"}th[aria-sort=descending]::after{content:" \25BE"}
table.files{table-layout:fixed}th.name{width:9.5rem}th.size{width:7.5rem}th.date{width:11.5rem}
.files td:nth-child(1){overflow-wrap:anywhere;font-family:ui-monospace,"DejaVu Sans Mono",monospace}
.size,.count,.number,.files td:nth-child(2){text-align:right;font-variant-numeric:tabular-nums;
white-space:nowrap}
.date,.files td:nth-child(3){white-space:nowrap}.files td:nth-child(4){overflow-wrap:anywhere}
section.area{border-top:2px solid #333;margin-top:1.4rem}
.area-number{color:#555;margin-right:.4rem}
.area-totals{color:#444;margin:.3rem 0}.area-totals a{margin-left:.6rem}
pre.text{font-family:"DejaVu Sans Mono",ui-monospace,Consolas,monospace;line-height:1.15;
margin:.4rem 0;overflow-x:auto}
.a{background:#000;color:#aaa}
.f0{color:#000}.f1{color:#a00}.f2{color:#0a0}.f3{color:#a50}.f4{color:#00a}.f5{color:#a0a}
.f6{color:#0aa}.f7{color:#aaa}.f8{color:#555}.f9{color:#f55}.f10{color:#5f5}.f11{color:#ff5}
.f12{color:#55f}.f13{color:#f5f}.f14{color:#5ff}.f15{color:#fff}
.b0{background:#000}.b1{background:#a00}.b2{background:#0a0}.b3{background:#a50}
.b4{background:#00a}.b5{background:#a0a}.b6{background:#0aa}.b7{background:#aaa}
@media (max-width:40rem){
body{padding:0 .5rem 1rem}
table.files thead{display:none}
table.files tr{display:grid;grid-template-columns:1fr auto auto;column-gap:.8rem;
border-bottom:1px solid #ddd;padding:.3rem 0}
table.files td{border:0;padding:0}table.files td:nth-child(4){grid-column:1/-1}
pre.text{font-size:.62rem}
}
@media print{
body{max-width:none;padding:0;font-size:9.5pt}
.filter,.area-totals a{display:none}
a{color:inherit;text-decoration:none}
thead{display:table-header-group}tr{break-inside:avoid}h2{break-after:avoid}
pre.text{white-space:pre-wrap;overflow:visible}
}
)css";

// With a state of earlier runs: the "new" badge, and the new entries' section, which finish()
// writes after <main> like the header and which shows between the header and the index.
constexpr std::string_view kNewsStyle = R"css(
.new{margin-left:.4rem;padding:0 .3rem;border-radius:.25rem;background:#b00;color:#fff;
font:600 .7rem/1.3 system-ui,sans-serif;text-transform:uppercase;white-space:nowrap}
section.news{order:-1;border-top:2px solid #b00;margin-top:.6rem}th.area-name{width:11rem}
@media print{.new{background:none;color:inherit;border:1px solid}}
)css";

// Filtering and sorting; the page reads the same without it. The Content-Security-Policy
// allows this script by its hash and nothing else: change one, change the other (the browser
// test fails otherwise).
constexpr std::string_view kScript = R"js(
(function(){
var h=document.querySelector('header h1');if(h&&h.textContent)document.title=h.textContent;
var f=document.createElement('input');f.type='search';f.className='filter';
f.placeholder='Filter files';f.setAttribute('aria-label','Filter files');
document.querySelector('header').appendChild(f);
f.addEventListener('input',function(){var q=f.value.toLowerCase();
document.querySelectorAll('table.files tbody tr').forEach(function(r){
r.hidden=q!==''&&r.textContent.toLowerCase().indexOf(q)<0;});});
function key(r,i){var c=r.cells[i];if(!c)return '';var b=c.getAttribute('data-bytes');
if(b!==null)return Number(b);var t=c.querySelector('time');if(t)return t.getAttribute('datetime');
if(/count|number/.test(c.className))return Number(c.textContent.replace(/,/g,''));
return c.textContent.toLowerCase();}
document.querySelectorAll('table.files thead th,table.index thead th').forEach(function(th){
th.tabIndex=0;th.setAttribute('aria-sort','none');
function sort(){var t=th.closest('table'),b=t.tBodies[0],i=th.cellIndex,
up=th.getAttribute('aria-sort')!=='ascending',rows=Array.prototype.slice.call(b.rows);
rows.sort(function(x,y){var p=key(x,i),q=key(y,i);
if(typeof p!==typeof q){p=typeof p==='number'?-1:1;q=-p;}
return (p<q?-1:p>q?1:0)*(up?1:-1);});
rows.forEach(function(r){b.appendChild(r);});
t.querySelectorAll('thead th').forEach(function(o){o.setAttribute('aria-sort','none');});
th.setAttribute('aria-sort',up?'ascending':'descending');}
th.addEventListener('click',sort);
th.addEventListener('keydown',function(e){if(e.key==='Enter'||e.key===' '){e.preventDefault();sort();}});});
})();
)js";
constexpr std::string_view kScriptHash = "sha256-W5BoXYKPVwH9hafo9r+XIrfLUG2ogoTAW88IXyFbUbg=";

constexpr std::string_view kFilesTableHead =
    "<table class=\"files\"><thead><tr><th scope=\"col\" class=\"name\">Name</th>"
    "<th scope=\"col\" class=\"size\">Size</th><th scope=\"col\" class=\"date\">Date</th>"
    "<th scope=\"col\">Description</th></tr></thead><tbody>\n";

char* put_number(char* out, std::uint64_t n) { return std::to_chars(out, out + 20, n).ptr; }

// The colours of ANSI SGR sequences in text lines, kept from line to line as a terminal does.
class AnsiStyle {
 public:
  // The most put_span() writes.
  static constexpr std::size_t kSpanSize = 32;

  // Applies the parameters of one ESC [ ... m sequence.
  void apply(std::string_view parameters) {
    if (parameters.empty()) {
      reset();
      return;
    }
    std::size_t start = 0;
    while (start <= parameters.size()) {
      std::size_t end = parameters.find(';', start);
      if (end == std::string_view::npos) end = parameters.size();
      int n = 0;
      const auto field = parameters.substr(start, end - start);
      std::from_chars(field.data(), field.data() + field.size(), n);
      set(n);
      start = end + 1;
    }
  }
  bool active() const { return active_; }
  // <span class="a f15 b1"> for the current colours.
  char* put_span(char* out) const {
    int fg = bold_ && foreground_ < 8 ? foreground_ + 8 : foreground_;
    int bg = background_;
    if (reverse_) std::swap(fg, bg);
    out = put(out, "<span class=\"a f");
    out = put_number(out, static_cast<std::uint64_t>(fg));
    out = put(out, " b");
    out = put_number(out, static_cast<std::uint64_t>(bg % 8));
    return put(out, "\">");
  }
  void reset() { *this = AnsiStyle(); }

 private:
  void set(int n) {
    if (n == 0) {
      reset();
      return;
    }
    active_ = true;
    if (n == 1)
      bold_ = true;
    else if (n == 22)
      bold_ = false;
    else if (n == 7)
      reverse_ = true;
    else if (n == 27)
      reverse_ = false;
    else if (n >= 30 && n <= 37)
      foreground_ = n - 30;
    else if (n == 39)
      foreground_ = 7;
    else if (n >= 40 && n <= 47)
      background_ = n - 40;
    else if (n == 49)
      background_ = 0;
    else if (n >= 90 && n <= 97)
      foreground_ = n - 90 + 8;
    else if (n >= 100 && n <= 107)
      background_ = n - 100;
  }

  bool active_ = false;
  bool bold_ = false;
  bool reverse_ = false;
  int foreground_ = 7;
  int background_ = 0;
};

struct IndexRow {
  int number = 0;
  std::string name;  // code page 437
  AreaTotals totals;
  std::optional<CalendarDate> newest;
};

// More than the markup one line adds besides its text (block ends and starts, a table head,
// a row's tags and numbers) and the 16 bytes put_part() may write past a part.
constexpr std::size_t kLineMarkup = 512;
// The most one byte of a text line can take: an SGR sequence is at least three bytes and
// becomes a span's end and start.
constexpr std::size_t kTextLineGrowth = 2 * AnsiStyle::kSpanSize / 3 + kHtmlTextGrowth;

class HtmlPage : public ModernSink {
 public:
  HtmlPage(std::unique_ptr<OutputFile> file, const HtmlPageSettings& settings)
      : output_(std::move(file)), news_(settings.news) {
    output_.append(
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
        "style-src 'unsafe-inline'; script-src '");
    output_.append(kScriptHash);
    output_.append("'\">\n<meta name=\"generator\" content=\"Tovask " TOVASK_VERSION "\">\n");
    output_.append("<title>File areas</title>\n<style>");
    output_.append(kStyle);
    if (news_) output_.append(kNewsStyle);
    output_.append("</style>\n</head>\n<body>\n<main id=\"areas\">\n");
  }

  void begin_area(const ListedArea& area) override {
    index_.push_back(IndexRow{area.number, area.name, {}, std::nullopt});
    style_.reset();
    const std::string number = std::to_string(area.number);
    output_.append("<section class=\"area\" id=\"area-" + number +
                   "\">\n<h2><span class=\"area-number\">" + number + "</span>");
    append_html(area.name);
    output_.append("</h2>\n");
    if (news_) {
      anchors_.begin_area(area.number);
      news_area_cell_ =
          "<td><a href=\"#area-" + number + "\">" + html_string(area.name) + "</a></tr>\n";
    }
  }

  // Each line is written in room for the most it can take.
  void modern_line(const ModernLine& line, bool plain, const EntryNews& news) override {
    plain_ = plain;
    line_end_ = line.line.data() + line.line.size();
    char* out =
        output_.room(kLineMarkup + EntryAnchors::kMaxSize + kTextLineGrowth * line.line.size());
    switch (line.kind) {
      case ModernKind::entry:
        out = put_entry(out, line, news);
        break;
      case ModernKind::continuation:
        out = put_continuation(out, line);
        break;
      case ModernKind::text:
        out = put_text_line(out, line);
        break;
    }
    output_.written(out);
  }

  void end_area(const AreaTotals& totals) override {
    output_.written(close_block(output_.room(kLineMarkup)));
    index_.back().totals = totals;
    output_.append("<p class=\"area-totals\">" + grouped_number(totals.entry_count) + " files, " +
                   grouped_number(shown_kilobytes(totals.byte_count)) +
                   " KB<a href=\"#top\">Areas</a></p>\n</section>\n");
  }

  void finish(const BoardSummary& summary) override {
    output_.append("</main>\n<header id=\"top\">\n<h1>");
    append_html(trimmed_title(summary.title));
    output_.append("</h1>\n<p class=\"board-date\"><time datetime=\"" +
                   rfc3339_text(summary.generated) + "\">");
    append_html(summary.date_text);
    output_.append(
        "</time></p>\n<p class=\"totals\"><span class=\"count\">" +
        grouped_number(summary.total_files) + "</span> files in <span class=\"count\">" +
        grouped_number(summary.included_areas) + "</span> areas, <span class=\"count\">" +
        grouped_number(shown_kilobytes(summary.total_bytes)) + "</span> KB</p>\n</header>\n");
    if (news_ && summary.new_since) append_news(*summary.new_since);
    output_.append(
        "<nav id=\"index\" aria-label=\"Areas\">\n<table class=\"index\"><thead><tr>"
        "<th scope=\"col\" class=\"number\">Area</th><th scope=\"col\">Name</th>"
        "<th scope=\"col\" class=\"count\">Files</th><th scope=\"col\" class=\"count\">KB</th>"
        "<th scope=\"col\" class=\"date\">Newest</th></tr></thead><tbody>\n");
    for (const IndexRow& row : index_) {
      const std::string number = std::to_string(row.number);
      output_.append("<tr><td class=\"number\">" + number + "</td><td><a href=\"#area-" + number +
                     "\">");
      append_html(row.name);
      char bytes[48];
      char* bytes_end = std::to_chars(bytes, bytes + sizeof bytes, row.totals.byte_count).ptr;
      output_.append("</a></td><td class=\"count\">" + grouped_number(row.totals.entry_count) +
                     "</td><td class=\"count\" data-bytes=\"" + std::string(bytes, bytes_end) +
                     "\">" + grouped_number(shown_kilobytes(row.totals.byte_count)) +
                     "</td><td class=\"date\">");
      if (row.newest) {
        char* out = output_.room(64);
        out = put(out, "<time datetime=\"");
        out = put_iso_date(out, *row.newest);
        out = put(out, "\">");
        out = put_iso_date(out, *row.newest);
        output_.written(put(out, "</time>"));
      }
      output_.append("</td></tr>\n");
    }
    output_.append("</tbody></table>\n</nav>\n<script>");
    output_.append(kScript);
    output_.append("</script>\n</body>\n</html>\n");
  }

  void commit() override { output_.close(); }

 private:
  enum class Block { none, files, text };

  // "New since Mar-11-2026": the new entries in board order, each with its area.
  void append_news(const CalendarDate& since) {
    char day[kIsoDateSize];
    put_iso_date(day, since);
    output_.append("<section class=\"news\" id=\"new\">\n<h2>New since <time datetime=\"");
    output_.append(std::string_view(day, kIsoDateSize));
    output_.append("\">" + make_date_text(DateTime{since.year, since.month, since.day}) +
                   "</time></h2>\n");
    if (new_entries_ == 0) {
      output_.append("<p class=\"area-totals\">No new files.</p>\n</section>\n");
      return;
    }
    output_.append("<p class=\"area-totals\">" + grouped_number(static_cast<double>(new_entries_)) +
                   (new_entries_ == 1 ? " new file" : " new files") + "</p>\n");
    std::string head(kFilesTableHead);
    head.insert(head.find("</tr></thead>"), "<th scope=\"col\" class=\"area-name\">Area</th>");
    output_.append(head);
    output_.append(news_rows_);
    output_.append("</tbody></table>\n</section>\n");
  }

  static std::string_view trimmed_title(std::string_view title) {
    const std::size_t first = title.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return title.substr(first, title.find_last_not_of(' ') + 1 - first);
  }

  static std::string html_string(std::string_view cp437) {
    std::string text(kHtmlTextGrowth * cp437.size(), '\0');
    text.resize(static_cast<std::size_t>(put_html_text(text.data(), cp437) - text.data()));
    return text;
  }

  void append_html(std::string_view cp437) {
    output_.written(put_html_text(output_.room(kHtmlTextGrowth * cp437.size()), cp437));
  }

  // A part of the current line.
  char* put_field(char* out, std::string_view text) const {
    return plain_ ? put_part(out, text, line_end_) : put_html_text(out, text);
  }

  char* put_entry(char* out, const ModernLine& entry, const EntryNews& news) {
    out = close_row(out);
    if (block_ != Block::files) {
      out = close_block(out);
      out = put(out, kFilesTableHead);
      block_ = Block::files;
    }
    if (news_) {
      out = put(out, "<tr id=");
      char* const anchor = out;
      out = anchors_.put_next(out, entry.name);
      const std::string_view anchor_text(anchor, static_cast<std::size_t>(out - anchor));
      out = put(out, "><td>");
      out = put_field(out, entry.name);
      if (news.is_new) {
        out = put(out, "<span class=new>new</span>");
        add_news_row(entry, anchor_text);
      }
    } else {
      out = put(out, "<tr><td>");
      out = put_field(out, entry.name);
    }
    out = put_cells(out, entry);
    if (entry.date) {
      std::optional<CalendarDate>& newest = index_.back().newest;
      if (!newest || *newest < *entry.date) newest = entry.date;
    }
    row_has_description_ = !entry.description.empty();
    row_open_ = true;
    return out;
  }

  // An entry's cells after its name: size, date, description.
  char* put_cells(char* out, const ModernLine& entry) const {
    out = put(out, "<td");
    if (entry.size) {
      out = put(out, " data-bytes=");
      out = put_size_digits(out, *entry.size, entry.size_text, line_end_);
    }
    *out++ = '>';
    out = put_field(out, entry.size_text);
    out = put(out, "<td>");
    if (entry.date) {
      out = put(out, "<time datetime=");
      out = put_iso_date(out, *entry.date);
      *out++ = '>';
      out = put_field(out, entry.date_text);
      out = put(out, "</time>");
    } else {
      out = put_field(out, entry.date_text);
    }
    out = put(out, "<td>");
    return put_field(out, entry.description);
  }

  // The entry's row in the new entries' section: its name leads to its row in its area.
  void add_news_row(const ModernLine& entry, std::string_view anchor) {
    const std::size_t at = news_rows_.size();
    news_rows_.resize(at + kLineMarkup + anchor.size() + kHtmlTextGrowth * entry.line.size());
    char* out = put(news_rows_.data() + at, "<tr><td><a href=#");
    out = put(out, anchor);
    *out++ = '>';
    out = put_field(out, entry.name);
    out = put(out, "</a>");
    out = put_cells(out, entry);
    news_rows_.resize(static_cast<std::size_t>(out - news_rows_.data()));
    news_row_open_ = true;
    ++new_entries_;
  }

  char* put_continuation(char* out, const ModernLine& line) {
    if (news_row_open_) {
      const std::size_t at = news_rows_.size();
      news_rows_.resize(at + kLineMarkup + kHtmlTextGrowth * line.line.size());
      char* row = news_rows_.data() + at;
      if (row_has_description_) row = put(row, "<br>");
      row = put_field(row, line.description);
      news_rows_.resize(static_cast<std::size_t>(row - news_rows_.data()));
    }
    if (row_has_description_) out = put(out, "<br>");
    row_has_description_ = true;
    return put_field(out, line.description);
  }

  char* put_text_line(char* out, const ModernLine& line) {
    out = close_row(out);
    if (block_ != Block::text) {
      out = close_block(out);
      // The parser drops the one line end right after <pre>; the first line stays whole.
      out = put(out, "<pre class=\"text\">\n");
      block_ = Block::text;
    } else {
      *out++ = '\n';
    }
    return put_ansi_text(out, line.line);
  }

  // The text with its SGR colours as spans, each closed by the end of the line.
  char* put_ansi_text(char* out, std::string_view text) {
    constexpr char kEscape = 27;
    bool span_open = style_.active();
    if (span_open) out = style_.put_span(out);
    std::size_t start = 0;
    for (std::size_t esc; (esc = text.find(kEscape, start)) != std::string_view::npos;) {
      out = put_field(out, text.substr(start, esc - start));
      const std::size_t end = escape_sequence_end(text, esc);
      if (end - esc >= 3 && text[end - 1] == 'm') {
        if (span_open) out = put(out, "</span>");
        style_.apply(text.substr(esc + 2, end - esc - 3));
        span_open = style_.active();
        if (span_open) out = style_.put_span(out);
      }
      start = end;
    }
    out = put_field(out, text.substr(start));
    return span_open ? put(out, "</span>") : out;
  }

  char* close_row(char* out) {
    if (news_row_open_) {
      news_rows_ += news_area_cell_;
      news_row_open_ = false;
    }
    if (!row_open_) return out;
    row_open_ = false;
    return put(out, "</tr>\n");
  }

  char* close_block(char* out) {
    out = close_row(out);
    if (block_ == Block::files) out = put(out, "</tbody></table>\n");
    if (block_ == Block::text) out = put(out, "</pre>\n");
    block_ = Block::none;
    return out;
  }

  StreamedOutput output_;
  std::vector<IndexRow> index_;
  AnsiStyle style_;
  Block block_ = Block::none;
  bool row_open_ = false;
  bool row_has_description_ = false;
  bool plain_ = false;  // the current line needs no escaping
  const char* line_end_ = nullptr;
  bool news_;  // anchors, badges and the new entries on top
  EntryAnchors anchors_;
  std::string news_area_cell_;  // the area's cell in the new entries' rows, and the row's end
  std::string news_rows_;       // the new entries' rows
  bool news_row_open_ = false;
  std::uint64_t new_entries_ = 0;
};

}  // namespace

std::unique_ptr<ModernSink> html_page_output(std::unique_ptr<OutputFile> file,
                                             const HtmlPageSettings& settings) {
  return std::make_unique<HtmlPage>(std::move(file), settings);
}

std::unique_ptr<AreaSink> make_html_page(std::unique_ptr<OutputFile> file, int run_year,
                                         const HtmlPageSettings& settings, EntryTracker* tracker) {
  std::vector<std::unique_ptr<ModernSink>> outputs;
  outputs.push_back(html_page_output(std::move(file), settings));
  return make_side_outputs(std::move(outputs), run_year, tracker);
}

void EntryAnchors::begin_area(int number) {
  area_ = number;
  used_ = 0;
  if (++generation_ == 0) {
    // After 2^32 areas the stamps start again: no slot may keep an old one.
    for (Slot& slot : slots_) slot.generation = 0;
    generation_ = 1;
  }
}

namespace {

// The reading's names are at most 64 bytes; an anchor is made of at most 256.
std::string_view anchor_name(std::string_view name) { return name.substr(0, 256); }

std::uint64_t name_hash(std::string_view name) {
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a: the same on every platform
  for (const char c : name) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

// Where a hash's search starts in a table of `mask` + 1 slots (its high bits mixed in).
std::size_t home_slot(std::uint64_t hash, std::size_t mask) {
  return static_cast<std::size_t>(hash ^ (hash >> 32)) & mask;
}

}  // namespace

void EntryAnchors::grow() {
  std::vector<Slot> old(std::max<std::size_t>(256, 2 * slots_.size()));
  old.swap(slots_);
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.generation != generation_) continue;
    std::size_t i = home_slot(slot.hash, mask);
    while (slots_[i].generation == generation_) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

std::uint32_t EntryAnchors::note_next(std::string_view name) {
  const std::uint64_t hash = name_hash(anchor_name(name));
  if (2 * (used_ + 1) > slots_.size()) grow();
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = home_slot(hash, mask);
  for (; slots_[i].generation == generation_; i = (i + 1) & mask) {
    if (slots_[i].hash == hash) return ++slots_[i].count;
  }
  slots_[i] = Slot{hash, 1, generation_};
  ++used_;
  return 1;
}

char* EntryAnchors::put(char* out, std::string_view name, std::uint32_t repeat) const {
  name = anchor_name(name);
  *out++ = 'f';
  out = std::to_chars(out, out + 11, area_).ptr;
  *out++ = '-';
  constexpr std::string_view kHex = "0123456789ABCDEF";
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '.') {
      *out++ = c;
    } else {
      *out++ = '_';
      *out++ = kHex[u >> 4];
      *out++ = kHex[u & 15];
    }
  }
  if (repeat > 1) {
    *out++ = '-';
    out = std::to_chars(out, out + 11, repeat).ptr;
  }
  return out;
}

char* EntryAnchors::put_next(char* out, std::string_view name) {
  return put(out, name, note_next(name));
}

std::string EntryAnchors::next(std::string_view name) {
  char text[kMaxSize];
  return std::string(text, put_next(text, name));
}

}  // namespace tovask
