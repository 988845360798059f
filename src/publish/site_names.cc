/*
 * Turns the DOS paths of areas into folder names and manifest keys, and tells which top-level
 * names belong to the site. next() and take() share used_, so names to be kept must be taken
 * before next() could give them away.
 */
#include "publish/site_names.h"

#include "system/cp437.h"

namespace tovask {

std::string SiteAreaNames::base_name(std::string_view dos_path) {
  // "C:\GAMES\ACTION" ends as "games-action"; "C:\" has nothing left and falls back to "area".
  if (dos_path.size() >= 2 && dos_path[1] == ':') dos_path.remove_prefix(2);
  while (!dos_path.empty() && (dos_path.front() == '\\' || dos_path.front() == '/')) {
    dos_path.remove_prefix(1);
  }
  while (!dos_path.empty() && (dos_path.back() == '\\' || dos_path.back() == '/')) {
    dos_path.remove_suffix(1);
  }
  std::string name;
  name.reserve(dos_path.size());
  for (const char c : dos_path) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 'A' && u <= 'Z') {
      name += static_cast<char>(u - 'A' + 'a');
    } else if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')) {
      name += c;
    } else {
      name += '-';
    }
  }
  if (name.empty()) name = "area";
  return name;
}

std::string SiteAreaNames::next(std::string_view dos_path) {
  const std::string base = base_name(dos_path);
  std::string name = base;
  // Suffixed names are checked too: with "games" and "games-2" used, another "games" becomes
  // "games-3".
  for (int n = 2; used_.contains(name); ++n) name = base + "-" + std::to_string(n);
  used_.insert(name);
  return name;
}

bool SiteAreaNames::take(const std::string& name) { return used_.insert(name).second; }

bool is_site_top_name(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  static constexpr std::string_view kNames[] = {
      "index.html", "catalog.json", "feed.atom", "site.css",     "site.js",
      "new.html",   "area",         "find",      ".tovask-site", ".tovask-new"};
  for (const std::string_view known : kNames) {
    if (lower == known) return true;
  }
  // new-2.html, new-3.html ...
  std::string_view rest(lower);
  if (!rest.starts_with("new-") || !rest.ends_with(".html")) return false;
  // 9 is "new-" plus ".html", which cannot overlap, so the length never wraps: "new-12.html"
  // leaves "12", "new-.html" leaves nothing and is refused.
  rest = rest.substr(4, rest.size() - 9);
  return !rest.empty() && rest.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string site_area_key(std::string_view dos_path) { return to_upper_cp437(dos_path); }

}  // namespace tovask
