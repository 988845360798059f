#include "publish/atom_feed.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "filelists/modern_line.h"
#include "publish/entry_anchors.h"
#include "publish/web_text.h"
#include "system/cp437.h"

namespace tovask {

namespace {

// Without a board title the feed is named as the page is.
constexpr std::string_view kUntitled = "File areas";
// The date of the feed's own tag: it names the feed, not a run, so it never changes.
constexpr std::string_view kFeedTagDate = "2026";

bool is_alphanumeric(unsigned char u) {
  return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
}

void append_percent(std::string& out, unsigned char u) {
  constexpr std::string_view kHex = "0123456789ABCDEF";
  out += '%';
  out += kHex[u >> 4];
  out += kHex[u & 15];
}

// Text for a URI: letters, digits, "-._~" and the bytes of `kept` as they are, every other
// byte percent-encoded.
void append_uri_text(std::string& out, std::string_view text, std::string_view kept) {
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (is_alphanumeric(u) || std::string_view("-._~").find(c) != std::string_view::npos ||
        (u > 32 && u < 127 && kept.find(c) != std::string_view::npos)) {
      out += c;
    } else {
      append_percent(out, u);
    }
  }
}

// A name in a tag's specific part: upper-cased, "\" as "/", code page 437 as the
// percent-encoded UTF-8 of its characters.
void append_tag_text(std::string& out, std::string_view cp437) {
  for (const char c : to_upper_cp437(cp437)) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += '/';
    } else if (u >= 128) {
      for (const char b : cp437_to_utf8(u)) append_percent(out, static_cast<unsigned char>(b));
    } else {
      append_uri_text(out, std::string_view(&c, 1), ":@/");
    }
  }
}

// ASCII text as XML character data or a quoted attribute value.
std::string xml_ascii(std::string_view ascii) {
  std::string out(ascii.size() * kHtmlTextGrowth, '\0');
  out.resize(static_cast<std::size_t>(put_html_text(out.data(), ascii) - out.data()));
  return out;
}

// Code page 437 text as XML character data, escaped, control characters and ANSI escape
// sequences left out.
void append_xml_text(std::string& out, std::string_view cp437) {
  const std::size_t at = out.size();
  out.resize(at + cp437.size() * kHtmlTextGrowth);
  out.resize(static_cast<std::size_t>(put_html_text(out.data() + at, cp437) - out.data()));
}

// Whether `host` is a DNS name as a tag's authority may be: dot-separated labels of letters,
// digits and inner hyphens.
bool is_dns_name(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = std::min(host.find('.', start), host.size());
    const std::string_view label = host.substr(start, end - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
      return false;
    }
    for (const char c : label) {
      if (!is_alphanumeric(static_cast<unsigned char>(c)) && c != '-') return false;
    }
    if (end == host.size()) return true;
    start = end + 1;
  }
}

// The board title as one DNS label under .invalid (a name reserved never to be anyone's):
// letters and digits in lower case, every run of other bytes one hyphen.
std::string title_authority(std::string_view title) {
  std::string label;
  for (const char c : title) {
    const auto u = static_cast<unsigned char>(c);
    if (is_alphanumeric(u)) {
      if (label.size() == 63) break;
      label += static_cast<char>(u >= 'A' && u <= 'Z' ? u - 'A' + 'a' : u);
    } else if (!label.empty() && label.back() != '-') {
      if (label.size() == 63) break;
      label += '-';
    }
  }
  while (!label.empty() && label.back() == '-') label.pop_back();
  if (label.empty()) label = "board";
  return label + ".invalid";
}

// A URL as given keeps its reserved characters and its percent-encoding.
constexpr std::string_view kUriBytes = ":/?#[]@!$&'()*+,;=%";

// What --site-url gives: the base of the links, and the host and path that lead the ids.
struct Site {
  std::string base;                 // up to the query or fragment, URI-safe, ending in "/"
  std::optional<std::string> host;  // lower case, when it is a DNS name
  std::string path;                 // without its outer "/", URI-safe; empty for the root
};

Site read_site(std::string_view url) {
  Site site;
  url = url.substr(0, url.find_first_of("?#"));
  const std::size_t scheme_end = url.find("://");
  const std::size_t authority_start = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
  const std::size_t path_start = std::min(url.find('/', authority_start), url.size());
  // The option's rules leave a host and a port here, never a user name or password.
  const std::string_view host_port = url.substr(authority_start, path_start - authority_start);
  std::string_view host = host_port;
  if (const std::size_t colon = host.rfind(':');
      colon != std::string_view::npos && !host.starts_with('[')) {
    host = host.substr(0, colon);
  }
  std::string lower;
  for (const char c : host) lower += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  if (is_dns_name(lower)) site.host = lower;
  append_uri_text(site.base, url.substr(0, authority_start), kUriBytes);
  append_uri_text(site.base, host_port, kUriBytes);
  append_uri_text(site.base, url.substr(path_start), kUriBytes);
  if (site.base.empty() || site.base.back() != '/') site.base += '/';
  std::string_view path = url.substr(path_start);
  while (path.starts_with('/')) path.remove_prefix(1);
  while (path.ends_with('/')) path.remove_suffix(1);
  append_uri_text(site.path, path, kUriBytes);
  return site;
}

// The last component of a host path: the page and the feed are published beside the site URL.
std::string_view file_name(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// "2026-03-18T00:00:00+01:00": the start of the day, local time.
std::string day_start(const CalendarDate& day, int utc_offset_minutes) {
  return rfc3339_text(DateTime{day.year, day.month, day.day, 0, 0, 0, utc_offset_minutes});
}

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') + 1 - first);
}

// A new entry the feed shows.
struct Shown {
  CalendarDate first_seen;
  std::uint64_t order = 0;  // its place on the board
  std::string specific;     // its tag's specific part (without the site's path)
  std::string place;        // its day, area path and name: the same name twice in an area
  std::string title;        // XML text
  std::string summary;      // XML text, a line each description line
  std::string link;         // the URL it links to; empty without a link
  std::string enclosure;    // the file's URL (XML text); empty without one
  std::optional<std::uint64_t> length;  // the enclosure's, from the line
  bool has_description = false;
};

// Newer first, then earlier on the board.
bool shows_before(const Shown& a, const Shown& b) {
  if (a.first_seen != b.first_seen) return a.first_seen > b.first_seen;
  return a.order < b.order;
}

class AtomFeed : public ModernSink {
 public:
  AtomFeed(std::unique_ptr<OutputFile> file, const AtomFeedSettings& settings)
      : file_(std::move(file)),
        entry_link_(settings.entry_link),
        entry_enclosure_(settings.entry_enclosure) {
    if (settings.site_url) {
      site_ = read_site(*settings.site_url);
      constexpr std::string_view kPathBytes = "!$&'()*+,;=:@";
      if (settings.page_name && !settings.page_name->empty()) {
        page_ = site_->base;
        append_uri_text(*page_, file_name(*settings.page_name), kPathBytes);
      }
      if (settings.feed_name) {
        self_ = site_->base;
        append_uri_text(*self_, file_name(*settings.feed_name), kPathBytes);
      }
    }
  }

  void begin_area(const ListedArea& area) override {
    flush();
    area_name_ = area.name;
    area_path_.clear();
    append_tag_text(area_path_, area.dos_path);
    area_path_ += '/';
    if (page_) anchors_.begin_area(area.number);
  }

  void modern_line(const ModernLine& line, bool /*plain*/, const EntryNews& news) override {
    if (line.kind == ModernKind::continuation) {
      if (pending_) add_description(*pending_, line.description);
      return;
    }
    flush();
    if (line.kind != ModernKind::entry) return;
    const std::uint64_t order = entries_++;
    // Every entry counts towards the page's anchors, shown or not; only a shown one's anchor
    // is written.
    const std::uint32_t repeat = page_ ? anchors_.note_next(line.name) : 0;
    if (!news.is_new || !news.first_seen) return;
    Shown entry;
    entry.first_seen = *news.first_seen;
    entry.order = order;
    if (shown_.size() == kMaxFeedEntries && !shows_before(entry, shown_.front())) return;
    append_tag_text(entry.specific, line.name);
    if (line.size) {
      char digits[20];
      entry.specific += '/';
      entry.specific.append(digits, std::to_chars(digits, digits + sizeof digits, *line.size).ptr);
    }
    // The same entry again is shown once, where it comes first: the same id (a file in two
    // areas, an area listed twice), or the same name twice in an area (one entry of the state).
    char day[kIsoDateSize];
    put_iso_date(day, entry.first_seen);
    entry.place.assign(day, kIsoDateSize);
    entry.place += area_path_;
    append_tag_text(entry.place, line.name);
    if (ids_.contains(key_of(entry)) || places_.contains(entry.place)) return;
    append_xml_text(entry.title, line.name);
    if (!trimmed(area_name_).empty()) {
      entry.title += " in ";
      append_xml_text(entry.title, trimmed(area_name_));
    }
    if (entry_link_) {
      const std::optional<std::string> path = entry_link_(line.name);
      if (path && site_) {
        entry.link = site_->base;
        append_uri_text(entry.link, *path, kUriBytes);
      }
    } else if (page_) {
      char anchor[EntryAnchors::kMaxSize];
      entry.link = *page_ + "#";
      entry.link.append(anchor, anchors_.put(anchor, line.name, repeat));
    }
    if (entry_enclosure_) {
      if (const std::optional<std::string> file = entry_enclosure_(line)) {
        entry.enclosure = xml_ascii(*file);
        entry.length = line.size;
      }
    }
    add_description(entry, line.description);
    pending_ = std::move(entry);
  }

  void end_area(const AreaTotals& /*totals*/) override { flush(); }

  void finish(const BoardSummary& summary) override {
    flush();
    std::sort_heap(shown_.begin(), shown_.end(), shows_before);
    const int offset = summary.generated.utc_offset_minutes;
    std::string title;
    append_xml_text(title, trimmed(summary.title));
    if (title.empty()) title = kUntitled;
    const std::string authority =
        site_ && site_->host ? *site_->host : title_authority(trimmed(summary.title));
    const std::string lead = site_ && !site_->path.empty() ? site_->path + "/" : std::string();

    std::string out =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<feed xmlns=\"http://www.w3.org/2005/Atom\">\n<id>";
    out +=
        xml_ascii("tag:" + authority + "," + std::string(kFeedTagDate) + ":" + lead + "new-files");
    out += "</id>\n<title>" + title + "</title>\n<subtitle>New files</subtitle>\n<updated>";
    out += shown_.empty() ? rfc3339_text(summary.generated)
                          : day_start(shown_.front().first_seen, offset);
    out += "</updated>\n<author><name>" + title + "</name></author>\n";
    out += "<generator version=\"" TOVASK_VERSION "\">Tovask</generator>\n";
    if (site_) {
      out += "<link rel=\"alternate\" type=\"text/html\" href=\"" +
             xml_ascii(page_ ? *page_ : site_->base) + "\"/>\n";
    }
    if (self_) {
      out +=
          "<link rel=\"self\" type=\"application/atom+xml\" href=\"" + xml_ascii(*self_) + "\"/>\n";
    }
    for (const Shown& entry : shown_) {
      char day[kIsoDateSize];
      put_iso_date(day, entry.first_seen);
      out += "<entry>\n<id>";
      out += xml_ascii("tag:" + authority + "," + std::string(day, kIsoDateSize) + ":" + lead +
                       entry.specific);
      out += "</id>\n<title>" + entry.title + "</title>\n<updated>" +
             day_start(entry.first_seen, offset) + "</updated>\n";
      if (!entry.link.empty()) {
        out += "<link rel=\"alternate\" type=\"text/html\" href=\"" + xml_ascii(entry.link) +
               "\"/>\n<summary>" + entry.summary + "</summary>\n";
      } else {
        out += "<content type=\"text\">" + entry.summary + "</content>\n";
      }
      if (!entry.enclosure.empty()) {
        out += "<link rel=\"enclosure\" href=\"" + entry.enclosure + "\"";
        if (entry.length) out += " length=\"" + std::to_string(*entry.length) + "\"";
        out += "/>\n";
      }
      out += "</entry>\n";
    }
    out += "</feed>\n";
    file_->write(out);
  }

  void commit() override { file_->close(); }

 private:
  static void add_description(Shown& entry, std::string_view description) {
    if (description.empty()) return;
    if (entry.has_description) entry.summary += '\n';
    append_xml_text(entry.summary, description);
    entry.has_description = true;
  }

  // What tells one entry from another: its tag's specific part and day.
  static std::string key_of(const Shown& entry) {
    char day[kIsoDateSize];
    put_iso_date(day, entry.first_seen);
    return std::string(day, kIsoDateSize) + entry.specific;
  }

  // The entry read last, its description complete, goes among the shown ones (it is newer
  // than the oldest of a full set, and not one of them again).
  void flush() {
    if (!pending_) return;
    Shown entry = std::move(*pending_);
    pending_.reset();
    if (shown_.size() == kMaxFeedEntries) {
      std::pop_heap(shown_.begin(), shown_.end(), shows_before);
      ids_.erase(key_of(shown_.back()));
      places_.erase(shown_.back().place);
      shown_.pop_back();
    }
    ids_.insert(key_of(entry));
    places_.insert(entry.place);
    shown_.push_back(std::move(entry));
    std::push_heap(shown_.begin(), shown_.end(), shows_before);
  }

  std::unique_ptr<OutputFile> file_;
  std::function<std::optional<std::string>(std::string_view)> entry_link_;
  std::function<std::optional<std::string>(const ModernLine&)> entry_enclosure_;
  std::optional<Site> site_;
  std::optional<std::string> page_;  // the page's URL, when links are made
  std::optional<std::string> self_;  // the feed's own URL
  EntryAnchors anchors_;
  std::string area_name_;
  std::string area_path_;  // the area's path in tag text, and "/"
  std::uint64_t entries_ = 0;
  std::optional<Shown> pending_;
  // A heap with the oldest shown entry on top, so a newer one can take its place.
  std::vector<Shown> shown_;
  std::unordered_set<std::string> ids_;     // the shown entries' days and specific parts
  std::unordered_set<std::string> places_;  // the shown entries' places
};

}  // namespace

std::unique_ptr<ModernSink> atom_feed_output(std::unique_ptr<OutputFile> file,
                                             const AtomFeedSettings& settings) {
  return std::make_unique<AtomFeed>(std::move(file), settings);
}

}  // namespace tovask
