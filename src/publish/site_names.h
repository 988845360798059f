#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

namespace tovask {

// The folder names of the site's areas ("area/NAME"), made from the areas' DOS paths so that
// renumbering the areas moves no page: the path without its drive and its outer backslashes,
// lower case, every byte other than an ASCII letter or digit as "-"; a name met before in the
// run gets "-2", "-3" ... (board order decides). An empty one is "area".
class SiteAreaNames {
 public:
  // The name the path would have, before clashes are seen to.
  static std::string base_name(std::string_view dos_path);
  // The area's name in this run: base_name(), or with the first free "-N".
  std::string next(std::string_view dos_path);
  // Takes a name as it is (an area whose pages stay as the last run left them); false when
  // the run has given it already.
  bool take(const std::string& name);

 private:
  std::unordered_set<std::string> used_;
};

// Whether a name at the top of a site's folder is one the site writes there (its pages, lists,
// assets, manifest and folders), case aside: a file of the run there would be overwritten.
bool is_site_top_name(std::string_view name);

// The key the site's manifest keeps an area by: its DOS path upper-cased.
std::string site_area_key(std::string_view dos_path);

}  // namespace tovask
