#include "publish/download_links.h"

namespace tovask {

std::string percent_encoded(std::string_view part) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(part.size());
  for (const char c : part) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
        b == '.' || b == '_' || b == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

EntryFile entry_file(std::string_view download_url, const AreaDirectory& directory,
                     std::string_view name) {
  EntryFile file;
  const std::optional<std::string_view> on_disk = directory.find_file(name);
  if (!on_disk) return file;
  file.on_disk = true;
  if (!directory.below_run()) return file;
  file.href.assign(download_url);
  if (file.href.empty() || file.href.back() != '/') file.href += '/';
  for (const std::string& folder : *directory.below_run()) {
    file.href += percent_encoded(folder);
    file.href += '/';
  }
  file.href += percent_encoded(*on_disk);
  return file;
}

}  // namespace tovask
