/*
 * Turns a stream of file areas into one self-contained HTML page, written out piece by piece. The
 * constructor emits the head; each area then goes through begin_area(), line() and end_area(), and
 * finish() adds the heading, index and script before commit() closes the writer. Raw lines pass
 * into the line reader, which calls back on_line() with parsed ones, and these become table rows
 * or preformatted text. The methods share the output buffer, the index rows and the record of
 * which element is open, so calls out of that order would produce badly nested markup.
 */
#include "reports/html_page.h"

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "filelists/modern_line.h"
#include "reports/summary_numbers.h"
#include "reports/web_text.h"
#include "system/text_file.h"

namespace tovask {

namespace {

// The sections stream as the areas are listed, but the totals and the index are known only
// at the end. So the page's body is a flex column: <main> with the sections comes first in
// the file, and the <header> and <nav> written by finish() come last but carry a lower CSS
// `order`, so screen and print show them on top. Memory holds only the index: a few numbers
// and the name of each area. The document <title> is in the head before the board's title is
// known; it names the page generically, and the script copies the heading into it.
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
td.name{overflow-wrap:anywhere;font-family:ui-monospace,"DejaVu Sans Mono",monospace}
.size,.count,.number{text-align:right;font-variant-numeric:tabular-nums;white-space:nowrap}
.date{white-space:nowrap}td.description{overflow-wrap:anywhere}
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
table.files td{border:0;padding:0}table.files td.description{grid-column:1/-1}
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
// The hash covers each byte between the script tags, including the newline at the start and end of
// kScript, so even a change of whitespace there makes the browser refuse the script.
constexpr std::string_view kScriptHash = "sha256-W5BoXYKPVwH9hafo9r+XIrfLUG2ogoTAW88IXyFbUbg=";

// Leaves the table and its tbody open; close_block() writes the matching end tags.
constexpr std::string_view kFilesTableHead =
    "<table class=\"files\"><thead><tr><th scope=\"col\" class=\"name\">Name</th>"
    "<th scope=\"col\" class=\"size\">Size</th><th scope=\"col\" class=\"date\">Date</th>"
    "<th scope=\"col\">Description</th></tr></thead><tbody>\n";

// The largest 64-bit value has 20 digits, so the buffer cannot overflow. to_chars writes no
// terminating null, hence the append by pointer and length.
void append_number(std::string& out, std::uint64_t n) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, n);
  out.append(digits, result.ptr);
}

// Writes the shortest text that reads back as the same float. It may carry an exponent, which the
// script's Number() also accepts.
void append_float(std::string& out, float value) {
  char digits[48];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

// The colours of ANSI SGR sequences in text lines, kept from line to line as a terminal does.
class AnsiStyle {
 public:
  // Applies the parameters of one ESC [ ... m sequence.
  void apply(std::string_view parameters) {
    // ESC [ m without parameters means the same as ESC [ 0 m.
    if (parameters.empty()) {
      reset();
      return;
    }
    // For "1;31" the fields are 1 (start 0, end 1) and 31 (start 2, end 4); start then becomes 5
    // and the loop ends. The test is <= so that an empty last field still counts: "1;" gives 1 and
    // then 0, a reset.
    std::size_t start = 0;
    while (start <= parameters.size()) {
      std::size_t end = parameters.find(';', start);
      if (end == std::string_view::npos) end = parameters.size();
      int n = 0;
      const auto field = parameters.substr(start, end - start);
      // from_chars leaves n alone when it finds no number or one too large for an int, so such a
      // field acts as 0 and resets the colours.
      std::from_chars(field.data(), field.data() + field.size(), n);
      set(n);
      start = end + 1;
    }
  }
  // False until a nonzero parameter arrives, and again after a reset. Text is then written without
  // a span and keeps the page's own colours.
  bool active() const { return active_; }
  // "a f15 b1": the span classes of the current colours.
  void append_classes(std::string& out) const {
    // Bold is shown as the bright variant of the eight basic colours: red 1 becomes 9, while a
    // colour already at 8 or above stays as it is.
    int fg = bold_ && foreground_ < 8 ? foreground_ + 8 : foreground_;
    int bg = background_;
    // The swap comes after the bold step, so a bright colour can land in the background, where
    // only classes b0 to b7 exist; the % 8 below folds it back. Bold red on black reversed goes
    // from 9 and 0 to 0 and 9, giving "a f0 b1".
    if (reverse_) std::swap(fg, bg);
    out.append("a f");
    append_number(out, static_cast<std::uint64_t>(fg));
    out.append(" b");
    append_number(out, static_cast<std::uint64_t>(bg % 8));
  }
  void reset() { *this = AnsiStyle(); }

 private:
  // A nonzero code switches styling on even if no branch matches it, and unmatched codes change
  // nothing else. Bright backgrounds 100 to 107 are stored as 0 to 7, since the style sheet has no
  // bright background classes.
  void set(int n) {
    if (n == 0) {
      reset();
      return;
    }
    active_ = true;
    if (n == 1) bold_ = true;
    else if (n == 22) bold_ = false;
    else if (n == 7) reverse_ = true;
    else if (n == 27) reverse_ = false;
    else if (n >= 30 && n <= 37) foreground_ = n - 30;
    else if (n == 39) foreground_ = 7;
    else if (n >= 40 && n <= 47) background_ = n - 40;
    else if (n == 49) background_ = 0;
    else if (n >= 90 && n <= 97) foreground_ = n - 90 + 8;
    else if (n >= 100 && n <= 107) background_ = n - 100;
  }

  bool active_ = false;
  bool bold_ = false;
  bool reverse_ = false;
  // Ranges from 0 to 15, with 8 and up for the bright colours. The defaults 7 and 0 give the same
  // grey on black as the style sheet's .a rule.
  int foreground_ = 7;
  int background_ = 0;
};

// One line of the index, filled in stages: begin_area() sets number and name, on_entry() raises
// newest, and end_area() stores the totals.
struct IndexRow {
  int number = 0;
  std::string name;  // code page 437
  AreaTotals totals;
  // Stays empty when no entry of the area has a date; finish() then leaves the cell blank.
  std::optional<CalendarDate> newest;
};

// The callback given to lines_ captures this, so the object must stay at one address for its whole
// life; a copy or a move would leave the callback pointing at the old object.
class HtmlPage : public AreaSink {
 public:
  HtmlPage(std::unique_ptr<OutputFile> file, int run_year)
      : writer_(std::move(file)),
        lines_(run_year, [this](const ModernLine& line) { on_line(line); }) {
    // The policy blocks everything by default, then admits inline styles and the one script that
    // matches the hash. It stands ahead of the style and script elements because a policy in a
    // meta element governs only what follows it.
    out_.append(
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
        "style-src 'unsafe-inline'; script-src '");
    out_.append(kScriptHash);
    out_.append("'\">\n<meta name=\"generator\" content=\"Tovask " TOVASK_VERSION "\">\n");
    out_.append("<title>File areas</title>\n<style>");
    out_.append(kStyle);
    out_.append("</style>\n</head>\n<body>\n<main id=\"areas\">\n");
    flush_out();
  }

  void begin_area(const ListedArea& area) override {
    // The row must exist before any line is parsed, because on_entry() and end_area() both write
    // to index_.back().
    index_.push_back(IndexRow{area.number, area.name, {}, std::nullopt});
    // Colours carry over from line to line within an area, but must not leak from one area into
    // the next.
    style_.reset();
    // This id is the target of the index links that finish() builds from the same number, so area
    // numbers have to be unique on the page.
    out_.append("<section class=\"area\" id=\"area-");
    append_number(out_, static_cast<std::uint64_t>(area.number));
    out_.append("\">\n<h2><span class=\"area-number\">");
    append_number(out_, static_cast<std::uint64_t>(area.number));
    out_.append("</span>");
    append_html_text(out_, area.name);
    out_.append("</h2>\n");
    flush_out();
    lines_.start_file();
  }

  void line(std::string_view line) override {
    lines_.line(line);
    flush_out();
  }

  void end_area(const AreaTotals& totals) override {
    // The reader is ended before the block is closed, so that any line it still reports lands
    // inside the open table or pre element.
    lines_.end_file();
    close_block();
    index_.back().totals = totals;
    out_.append("<p class=\"area-totals\">");
    out_.append(grouped_number(totals.entry_count));
    out_.append(" files, ");
    out_.append(grouped_number(shown_kilobytes(totals.byte_count)));
    // The target "top" is the header's id, which finish() writes later in the file.
    out_.append(" KB<a href=\"#top\">Areas</a></p>\n</section>\n");
    flush_out();
  }

  // Must follow the last end_area(), since it closes the main element and the index needs the
  // totals of each area.
  void finish(const BoardSummary& summary) override {
    out_.append("</main>\n<header id=\"top\">\n<h1>");
    append_html_text(out_, trimmed_title(summary.title));
    out_.append("</h1>\n<p class=\"board-date\"><time datetime=\"");
    out_.append(rfc3339_text(summary.generated));
    out_.append("\">");
    append_html_text(out_, summary.date_text);
    out_.append("</time></p>\n<p class=\"totals\"><span class=\"count\">");
    out_.append(grouped_number(summary.total_files));
    out_.append("</span> files in <span class=\"count\">");
    out_.append(grouped_number(summary.included_areas));
    out_.append("</span> areas, <span class=\"count\">");
    out_.append(grouped_number(shown_kilobytes(summary.total_bytes)));
    out_.append("</span> KB</p>\n</header>\n");
    out_.append(
        "<nav id=\"index\" aria-label=\"Areas\">\n<table class=\"index\"><thead><tr>"
        "<th scope=\"col\" class=\"number\">Area</th><th scope=\"col\">Name</th>"
        "<th scope=\"col\" class=\"count\">Files</th><th scope=\"col\" class=\"count\">KB</th>"
        "<th scope=\"col\" class=\"date\">Newest</th></tr></thead><tbody>\n");
    for (const IndexRow& row : index_) {
      out_.append("<tr><td class=\"number\">");
      append_number(out_, static_cast<std::uint64_t>(row.number));
      out_.append("</td><td><a href=\"#area-");
      append_number(out_, static_cast<std::uint64_t>(row.number));
      out_.append("\">");
      append_html_text(out_, row.name);
      out_.append("</a></td><td class=\"count\">");
      out_.append(grouped_number(row.totals.entry_count));
      // The cell shows kilobytes, but the script sorts by data-bytes, so areas that display the
      // same figure still sort by their byte counts.
      out_.append("</td><td class=\"count\" data-bytes=\"");
      append_float(out_, row.totals.byte_count);
      out_.append("\">");
      out_.append(grouped_number(shown_kilobytes(row.totals.byte_count)));
      out_.append("</td><td class=\"date\">");
      if (row.newest) {
        out_.append("<time datetime=\"");
        append_iso_date(out_, *row.newest);
        out_.append("\">");
        append_iso_date(out_, *row.newest);
        out_.append("</time>");
      }
      out_.append("</td></tr>\n");
      flush_out();
    }
    // The script runs as soon as the browser reaches it and looks up the header and the tables at
    // once, so it has to come after them.
    out_.append("</tbody></table>\n</nav>\n<script>");
    out_.append(kScript);
    out_.append("</script>\n</body>\n</html>\n");
    flush_out();
  }

  // Kept apart from finish(), which has already flushed the buffer, so only the writer remains to
  // be closed.
  void commit() override { writer_.close(); }

 private:
  // Which element is open inside the current section; at most one is open at a time.
  enum class Block { none, files, text };

  // Strips spaces only, and returns a view into the caller's text. For "  My BBS " first is 2 and
  // the last non-space is 7, so the length is 7 + 1 - 2 = 6. A blank title gives an empty heading,
  // and the script then keeps the generic document title.
  static std::string_view trimmed_title(std::string_view title) {
    const std::size_t first = title.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return title.substr(first, title.find_last_not_of(' ') + 1 - first);
  }

  void on_line(const ModernLine& line) {
    switch (line.kind) {
      case ModernKind::entry: return on_entry(line);
      case ModernKind::continuation: return on_continuation(line);
      case ModernKind::text: return on_text(line);
    }
  }

  void on_entry(const ModernLine& entry) {
    // The previous row was left open for continuation lines; a new entry is one of the things that
    // end it.
    close_row();
    if (block_ != Block::files) {
      close_block();
      out_.append(kFilesTableHead);
      block_ = Block::files;
    }
    out_.append("<tr><td class=\"name\">");
    append_html_text(out_, entry.name);
    out_.append("</td><td class=\"size\"");
    // Without a size the attribute is left out, and the script falls back to the cell's text. It
    // places numbers before text in ascending order, so such rows gather after the sized ones.
    if (entry.size) {
      out_.append(" data-bytes=\"");
      append_number(out_, *entry.size);
      out_.append("\"");
    }
    out_.append(">");
    append_html_text(out_, entry.size_text);
    out_.append("</td><td class=\"date\">");
    if (entry.date) {
      // The attribute holds the ISO form, which sorts correctly as plain text, while the reader
      // sees the date as it was listed.
      out_.append("<time datetime=\"");
      append_iso_date(out_, *entry.date);
      out_.append("\">");
      append_html_text(out_, entry.date_text);
      out_.append("</time>");
      std::optional<CalendarDate>& newest = index_.back().newest;
      if (!newest || *newest < *entry.date) newest = entry.date;
    } else {
      append_html_text(out_, entry.date_text);
    }
    out_.append("</td><td class=\"description\">");
    append_html_text(out_, entry.description);
    row_has_description_ = !entry.description.empty();
    // The description cell and its row stay open here, so that on_continuation() can add to them.
    row_open_ = true;
  }

  // Writes into the cell that on_entry() left open, so it is right only after an entry or another
  // continuation. The break goes between pieces: if the entry had no description, the first
  // continuation starts the cell without one.
  void on_continuation(const ModernLine& line) {
    if (row_has_description_) out_.append("<br>");
    append_html_text(out_, line.description);
    row_has_description_ = true;
  }

  void on_text(const ModernLine& line) {
    close_row();
    if (block_ != Block::text) {
      close_block();
      // The parser drops the one line end right after <pre>; the first line stays whole.
      out_.append("<pre class=\"text\">\n");
      block_ = Block::text;
    } else {
      // The newline goes before each later line instead of after each line, so the last one is
      // followed directly by the closing tag: A and B become A, newline, B.
      out_.append("\n");
    }
    append_ansi_line(line.line);
  }

  // The line's text with its SGR colours as spans, each closed by the end of the line.
  void append_ansi_line(std::string_view text) {
    constexpr char kEscape = 27;
    bool span_open = false;
    const auto open_span = [&] {
      if (!style_.active()) return;
      out_.append("<span class=\"");
      style_.append_classes(out_);
      out_.append("\">");
      span_open = true;
    };
    // Colours set on an earlier line still apply, so the span closed at that line's end is opened
    // again here.
    open_span();
    std::size_t start = 0;
    for (std::size_t esc; (esc = text.find(kEscape, start)) != std::string_view::npos;) {
      append_html_text(out_, text.substr(start, esc - start));
      // Takes end as the position just past the sequence; it must lie beyond esc, or the loop
      // would not advance.
      const std::size_t end = escape_sequence_end(text, esc);
      // Only sequences ending in m change colours; others are dropped from the text. The shortest
      // is ESC [ m, three characters. For ESC [ 1;31 m, end - esc is 7, and skipping two
      // characters at the front and one at the back leaves the four of "1;31".
      if (end - esc >= 3 && text[end - 1] == 'm') {
        // The old span is closed before the next opens, so spans never nest, and after a reset the
        // text continues with none.
        if (span_open) out_.append("</span>");
        span_open = false;
        style_.apply(text.substr(esc + 2, end - esc - 3));
        open_span();
      }
      start = end;
    }
    append_html_text(out_, text.substr(start));
    if (span_open) out_.append("</span>");
  }

  void close_row() {
    if (!row_open_) return;
    out_.append("</td></tr>\n");
    row_open_ = false;
  }

  // The row goes first because its tags sit inside the table. With nothing open this writes
  // nothing, so callers need not check.
  void close_block() {
    close_row();
    if (block_ == Block::files) out_.append("</tbody></table>\n");
    if (block_ == Block::text) out_.append("</pre>\n");
    block_ = Block::none;
  }

  // The page text is made in out_ (kept at its capacity) and goes to the writer in one piece.
  void flush_out() {
    writer_.write(out_);
    out_.clear();
  }

  TextWriter writer_;
  ModernFileReader lines_;
  std::string out_;
  std::vector<IndexRow> index_;
  AnsiStyle style_;
  Block block_ = Block::none;
  // True only while block_ is files, because both on_text() and close_block() close the row before
  // the block changes.
  bool row_open_ = false;
  bool row_has_description_ = false;
};

}  // namespace

// Takes ownership of the file and writes the page head straight away, before the first area
// begins.
std::unique_ptr<AreaSink> make_html_page(std::unique_ptr<OutputFile> file, int run_year) {
  return std::make_unique<HtmlPage>(std::move(file), run_year);
}

}  // namespace tovask
