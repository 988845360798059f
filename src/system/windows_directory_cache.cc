#include "system/windows_directory_cache.h"

#include "system/windows_api.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace tovask::windows {

namespace {

// The path made absolute as the system would make it (a string operation: no file is looked
// at), or none.
std::optional<std::wstring> absolute(const std::wstring& path) {
  const DWORD length = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (length == 0) return std::nullopt;
  std::wstring full(length, L'\0');
  const DWORD written = ::GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
  if (written == 0 || written >= length) return std::nullopt;
  full.resize(written);
  return full;
}

// A device's name, with any extension ("NUL", "com1.txt"): the system finds a device there in
// every directory.
bool device_name(std::wstring_view upper_name) {
  const std::wstring_view base = upper_name.substr(0, upper_name.find(L'.'));
  static constexpr std::array<std::wstring_view, 6> kDevices = {L"CON", L"PRN",    L"AUX",
                                                                L"NUL", L"CONIN$", L"CONOUT$"};
  if (std::find(kDevices.begin(), kDevices.end(), base) != kDevices.end()) return true;
  return base.size() == 4 && (base.starts_with(L"COM") || base.starts_with(L"LPT")) &&
         base[3] >= L'0' && base[3] <= L'9';
}

}  // namespace

DirectoryListings::Lock::Lock(DirectoryListings& listings) : lock(&listings.lock_) {
  ::AcquireSRWLockExclusive(static_cast<PSRWLOCK>(lock));
}

DirectoryListings::Lock::~Lock() { ::ReleaseSRWLockExclusive(static_cast<PSRWLOCK>(lock)); }

std::wstring upper_case(const std::wstring& text) {
  if (text.empty()) return text;
  std::wstring upper(text.size(), L'\0');
  const int length = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, text.c_str(),
                                     static_cast<int>(text.size()), upper.data(),
                                     static_cast<int>(upper.size()), nullptr, nullptr, 0);
  if (length <= 0) return text;
  upper.resize(static_cast<std::size_t>(length));
  return upper;
}

DirectoryListings::Found DirectoryListings::find(const std::wstring& path) {
  {
    const Lock hold(*this);
    if (!keep_) return Found::unknown;
  }
  // A name the system trims ("FILES.BBS." is FILES.BBS) or reads as a pattern or a stream.
  const std::size_t separator = path.find_last_of(L"\\/");
  const std::wstring given = separator == std::wstring::npos ? path : path.substr(separator + 1);
  if (given.empty() || given.back() == L'.' || given.back() == L' ' ||
      given.find_first_of(L"*?<>\":") != std::wstring::npos) {
    return Found::unknown;
  }
  const std::optional<std::wstring> full = absolute(path);
  // "\\.\NUL", "\\?\...": a device, or a path past the length a listing is asked for by.
  if (!full || full->starts_with(L"\\\\.\\") || full->starts_with(L"\\\\?\\") ||
      full->size() >= MAX_PATH - 2) {
    return Found::unknown;
  }
  const std::size_t last = full->rfind(L'\\');
  if (last == std::wstring::npos || last + 1 == full->size()) return Found::unknown;
  const std::wstring name = upper_case(full->substr(last + 1));
  if (device_name(name)) return Found::unknown;

  const Lock hold(*this);
  if (!keep_) return Found::unknown;
  const Directory* directory = listing(full->substr(0, last + 1));
  if (directory == nullptr) return Found::unknown;
  const auto entry = directory->find(name);
  if (entry == directory->end()) {
    // A short name is the system's to match.
    return name.find(L'~') == std::wstring::npos ? Found::missing : Found::unknown;
  }
  if (entry->second.twin || (entry->second.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return Found::unknown;
  }
  return (entry->second.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Found::directory
                                                                    : Found::file;
}

const DirectoryListings::Directory* DirectoryListings::listing(const std::wstring& directory) {
  const std::wstring key = upper_case(directory);
  if (const auto kept = directories_.find(key); kept != directories_.end()) return &kept->second;

  Directory names;
  WIN32_FIND_DATAW found{};
  // The basic information (no short names) in large reads: one call lists an area's directory.
  HANDLE search = ::FindFirstFileExW((directory + L"*").c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    // A drive's empty root has not even "." and "..".
    if (::GetLastError() != ERROR_FILE_NOT_FOUND) return nullptr;
  } else {
    do {
      const std::wstring_view name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const auto [entry, added] =
          names.emplace(upper_case(found.cFileName), Entry{found.dwFileAttributes, false});
      if (!added) entry->second.twin = true;
    } while (::FindNextFileW(search, &found));
    const DWORD error = ::GetLastError();
    ::FindClose(search);
    if (error != ERROR_NO_MORE_FILES) return nullptr;
  }
  order_.push_back(key);
  if (order_.size() > kKept) {
    directories_.erase(order_.front());
    order_.pop_front();
  }
  return &directories_.emplace(key, std::move(names)).first->second;
}

void DirectoryListings::keep(bool keep) {
  const Lock hold(*this);
  keep_ = keep;
  directories_.clear();
  order_.clear();
}

void DirectoryListings::changed() {
  const Lock hold(*this);
  directories_.clear();
  order_.clear();
}

}  // namespace tovask::windows
