// The directory listings WindowsFileSystem keeps during a run, under Wine: scripts/windows-check.sh
// builds this against the Windows library and runs it, since no Linux test reaches them.
//
//   windows-listing-probe rules DIR       the rules, in DIR (made by the check: see there);
//                                          PASS or FAIL per rule, status 1 on a failure
//   windows-listing-probe exists keep|fresh LIST
//                                          exists() of every DOS path in the file LIST (one a
//                                          line), with listings kept or not: prints 1 or 0 (or
//                                          the error) a path, then how many are there (the check
//                                          and the bench count its calls in Wine's trace)

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "system/files.h"
#include "system/run_error.h"
#include "system/windows_files.h"

namespace {

int failures = 0;

void expect(bool holds, const std::string& rule) {
  std::printf("%s  listings  %s\n", holds ? "PASS" : "FAIL", rule.c_str());
  if (!holds) ++failures;
}

// A file made behind the file system's back, as another program would make it.
void make_outside(const std::string& path) {
  HANDLE handle = ::CreateFileW(tovask::wide_from_cp437(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ::CloseHandle(handle);
}

// What exists() and stamp() give for a path, or the error they stop with.
std::string answers(tovask::FileSystem& files, const std::string& path) {
  std::string text;
  try {
    text = files.exists(path) ? "there" : "not there";
  } catch (const tovask::RunError& error) {
    text = "error " + std::to_string(error.number());
  }
  try {
    const tovask::FileStamp s = files.stamp(path);
    text += ", stamp " + std::to_string(s.exists) + std::to_string(s.regular) + " " +
            std::to_string(s.size) + " " + std::to_string(s.device) + ":" +
            std::to_string(s.inode) + " " + std::to_string(s.modified_ns) + " " +
            std::to_string(s.links) + " " + s.host;
  } catch (const tovask::RunError& error) {
    text += ", stamp error " + std::to_string(error.number());
  }
  return text;
}

// The short name the system gives `dir` + `name`, in code page 437.
std::string short_name(const std::string& dir, const std::string& name) {
  wchar_t shorter[MAX_PATH];
  const DWORD length =
      ::GetShortPathNameW(tovask::wide_from_cp437(dir + name).c_str(), shorter, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return name;
  const std::string path = tovask::cp437_from_wide(std::wstring(shorter, length));
  return path.substr(path.find_last_of('\\') + 1);
}

int rules(const std::string& dir) {
  tovask::WindowsFileSystem files;
  // Whatever a name gives with listings kept, it gives without them: names in another case
  // (code page 437's too), a directory, a device, a name the system trims, a short name, two
  // files of one name but for case (Wine's folders are case-sensitive), a directory below and
  // one that is not there, a pattern.
  const std::vector<std::string> names = {
      "AREA.TXT",    "area.txt",     "SUB",
      "NONE.TXT",    "\x8eRGER.TXT", "\x84rger.txt",
      "NUL",         "AREA.TXT.",    short_name(dir, "Long File Name.txt"),
      "TWIN.TXT",    "Twin.Txt",     "SUB\\INNER.TXT",
      "GONE\\X.TXT", "AREA.TX?"};
  std::vector<std::string> fresh;
  for (const std::string& name : names) fresh.push_back(answers(files, dir + name));
  files.keep_directory_listings(true);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string kept = answers(files, dir + names[i]);
    expect(kept == fresh[i],
           names[i] + ": " + kept + (kept == fresh[i] ? "" : " (not " + fresh[i] + ")"));
  }

  // The listing answers: a file another program makes meanwhile is not seen until the
  // listings are forgotten (a run keeps them only while no other program may change them).
  make_outside(dir + "OUTSIDE.TXT");
  expect(!files.exists(dir + "OUTSIDE.TXT"), "a kept listing answers (OUTSIDE.TXT not seen)");
  files.keep_directory_listings(false);
  files.keep_directory_listings(true);
  expect(files.exists(dir + "OUTSIDE.TXT"), "listed afresh once forgotten (OUTSIDE.TXT seen)");

  // The run's own changes are seen at once, each looked for in a listing made just before it
  // (as a run lists the destination while its listing's temporary is open): a replacement put
  // in place, a host path's one in the same directory, a removal, a lock file made, a
  // replacement given up.
  {
    auto placed = files.create_replacement(dir + "NEW.TXT");
    placed->write("made by the run\r\n");
    expect(!files.exists(dir + "NEW.TXT") && files.exists(dir + ".NEW.TXT.tovask-tmp"),
           "while written, a replacement is its temporary alone");
    placed->close();
  }
  expect(files.exists(dir + "new.txt") && files.stamp(dir + "NEW.TXT").size == 17 &&
             !files.exists(dir + ".NEW.TXT.tovask-tmp"),
         "a file the run put in place is there, with its stamp, and its temporary gone");
  {
    auto placed = files.create_host_replacement(dir + "host.txt");
    expect(!files.exists(dir + "HOST.TXT"), "a host path's replacement is not there yet");
    placed->close();
  }
  expect(files.exists(dir + "HOST.TXT"), "a host path's file put in place is there");
  files.remove_file(dir + "NEW.TXT");
  expect(!files.exists(dir + "NEW.TXT") && !files.stamp(dir + "NEW.TXT").exists,
         "a file the run removed is gone");
  expect(!files.exists(dir + "TOVASK.LCK"), "no lock file yet");
  (void)files.open_lock_file(dir + "TOVASK.LCK");
  expect(files.exists(dir + "TOVASK.LCK"), "a lock file the run made is there");
  {
    auto abandoned = files.create_replacement(dir + "ABANDON.TXT");
    abandoned->write("never placed");
    expect(files.exists(dir + ".ABANDON.TXT.tovask-tmp"), "a replacement's temporary is there");
  }
  expect(!files.exists(dir + "ABANDON.TXT") && !files.exists(dir + ".ABANDON.TXT.tovask-tmp"),
         "a replacement given up leaves nothing");
  files.keep_directory_listings(false);
  return failures == 0 ? 0 : 1;
}

int exists_of_list(bool keep, const std::string& list) {
  tovask::WindowsFileSystem files;
  files.keep_directory_listings(keep);
  std::ifstream in(list, std::ios::binary);
  std::string path;
  int there = 0;
  while (std::getline(in, path)) {
    if (!path.empty() && path.back() == '\r') path.pop_back();
    if (path.empty()) continue;
    try {
      const bool found = files.exists(path);
      there += found ? 1 : 0;
      std::printf("%d\n", found ? 1 : 0);
    } catch (const tovask::RunError& error) {
      std::printf("error %d\n", error.number());  // a name DOS could not give
    }
  }
  std::printf("%d there\n", there);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::vector<std::string> words(argv + 1, argv + argc);
    if (words.size() == 2 && words[0] == "rules") return rules(words[1]);
    if (words.size() == 3 && words[0] == "exists")
      return exists_of_list(words[1] == "keep", words[2]);
  } catch (const tovask::RunError& error) {
    std::printf("FAIL  listings  error %d: %s\n", error.number(), error.what());
    return 1;
  }
  std::fprintf(stderr, "usage: windows-listing-probe rules DIR | exists keep|fresh LIST\n");
  return 2;
}
