/*
 * Keeps one process-wide table of the kinds of output a run can make, each row tying a role to its
 * option, its board file key, its label and the function that builds its sink. The table fills
 * with the built-in rows on first use. Look-ups scan it from the front and hand out pointers into
 * it, or null when no row matches. Registered rows go on at the end and come off there again, last
 * in first out, so the built-in rows keep their places.
 */
#include "run/outputs.h"

#include <algorithm>

#include "publish/atom_feed.h"
#include "publish/html_page.h"
#include "publish/json_catalogue.h"
#include "publish/new_files_list.h"
#include "publish/side_outputs.h"
#include "publish/site_folder.h"
#include "publish/site_output.h"
#include "publish/unlisted_list.h"
#include "run/run_settings.h"
#include "system/clock.h"
#include "system/cp437.h"
#include "system/files.h"

namespace tovask {

namespace {

// Builds a fresh list on each call. The state row has a null function, so code that goes through
// the rows must test for that before calling it.
std::vector<OutputRow> built_in_rows() {
  using Kind = OutputRow::Kind;
  return {
      {FileRole::web_page, Kind::file, "--html", "html", "the web page", false,
       [](const OutputContext& c) {
         return html_page_output(c.create(c.path), HtmlPageSettings{c.news});
       }},
      {FileRole::catalogue, Kind::file, "--json", "json", "the catalogue", false,
       [](const OutputContext& c) {
         return json_catalogue_output(c.create(c.path), JsonCatalogueSettings{c.news});
       }},
      {FileRole::new_files_list, Kind::file, "--new-files", "new_files", "the new-files list", true,
       [](const OutputContext& c) {
         const RunSettings& s = c.settings;
         return new_files_output(c.create(c.path),
                                 ListingLayout{s.format_for_printers, new_files_title(s.title_text),
                                               s.max_security, c.date_text},
                                 c.clock);
       }},
      {FileRole::atom_feed, Kind::file, "--atom", "atom", "the Atom feed", true,
       [](const OutputContext& c) {
         // The web page's path is empty when the run's outputs hold no web page.
         return atom_feed_output(
             c.create(c.path),
             AtomFeedSettings{c.site_url, output_path(c.outputs, FileRole::web_page), c.path});
       }},
      {FileRole::web_site, Kind::folder, "--site", "site", "the web site", false,
       [](const OutputContext& c) -> std::unique_ptr<ModernSink> {
         // The folder's host path as the run's other host paths are taken (relative to the
         // run's directory), whole: the folder works in it by host-directory calls.
         std::shared_ptr<SiteFolder> folder =
             SiteFolder::open(c.files, c.files.host_stamp(c.path).host);
         // Its files take their places with the other outputs' once the run completes.
         c.at_completion([folder] { folder->commit(); });
         // The completion callback holds its own share of the folder, so the folder is still there
         // to commit even if the sink has gone by then.
         return site_output(folder,
                            SiteSettings{c.news, c.settings.title_text, c.clock.text_now().year,
                                         c.site_url, c.download_url, &c.files});
       }},
      {FileRole::unlisted_list, Kind::file, "--unlisted", "unlisted", "the unlisted files", false,
       [](const OutputContext& c) {
         return unlisted_output(c.create(c.path), c.files, c.run_files);
       }},
      {FileRole::state, Kind::state, "--state", "state", "the state file", false, nullptr},
  };
}

// A deque: a row stays where it is while others are registered after it.
std::deque<OutputRow>& table() {
  // Made on the first call, so a registration during static initialization finds the built-in rows
  // already there.
  static std::deque<OutputRow> rows = [] {
    const std::vector<OutputRow> built_in = built_in_rows();
    return std::deque<OutputRow>(built_in.begin(), built_in.end());
  }();
  return rows;
}

}  // namespace

const std::deque<OutputRow>& output_rows() { return table(); }

// The first row that `wanted` picks, or none.
template <typename Wanted>
const OutputRow* row_where(Wanted wanted) {
  // The first match wins: a registered row that repeats a built-in option or key is not found by
  // it.
  for (const OutputRow& row : table()) {
    if (wanted(row)) return &row;
  }
  return nullptr;
}

const OutputRow* output_row(FileRole role) {
  return row_where([role](const OutputRow& row) { return row.role == role; });
}

const OutputRow* output_row_of_option(std::string_view option) {
  // Compared whole, dashes included: "--html" matches, "html" and "--html=x" do not.
  return row_where([option](const OutputRow& row) { return row.option == option; });
}

const OutputRow* output_row_of_board_key(std::string_view key) {
  // Board keys have no dashes: "new_files" matches, "--new-files" does not.
  return row_where([key](const OutputRow& row) { return row.board_key == key; });
}

std::string heading_of(std::string_view label) {
  // "the web page" loses its first four characters and becomes "Web page"; a label of "the " alone
  // leaves an empty heading, which has no first letter to raise.
  std::string heading(label.starts_with("the ") ? label.substr(4) : label);
  if (!heading.empty()) heading[0] = to_upper_cp437(heading[0]);
  return heading;
}

std::optional<std::string> output_path(const OutputPaths& outputs, FileRole role) {
  const auto found = outputs.find(role);
  if (found == outputs.end()) return std::nullopt;
  return found->second;
}

FileRole register_output(OutputRow row) {
  int next = static_cast<int>(FileRole::first_registered);
  // One above the highest role in use, but not below first_registered; the role the caller put in
  // the row is overwritten. A role freed by unregister_last_output is given out again.
  for (const OutputRow& known : table()) next = std::max(next, static_cast<int>(known.role) + 1);
  row.role = static_cast<FileRole>(next);
  // Pointers to earlier rows stay valid, but iterators do not: register nothing while looping over
  // output_rows().
  table().push_back(std::move(row));
  return table().back().role;
}

void unregister_last_output() {
  // Does nothing once just the built-in rows are left. A pointer to the removed row dangles
  // afterwards.
  if (table().size() > built_in_rows().size()) table().pop_back();
}

}  // namespace tovask
