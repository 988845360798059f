#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "system/console.h"

namespace tovask {

// Everything a run does, fixed by the switches at its start and never changed afterwards.
struct RunSettings {
  bool archive_requested = false;
  std::string archive_batch;
  bool archive_as_exe = false;
  bool archive_only = false;
  bool title_given = false;
  std::string title_text = "BBS Files Listing";  // the /t argument, or the default title
  std::string listing_title;                     // stored already centred
  float max_security = 5;
  bool format_for_printers = false;
  bool dest_path_given = false;
  std::string dest_path;
  std::string output_name = "FILELIST.LST";
  std::string output_path = "FILELIST.LST";
  bool no_sort = false;
  bool filemsg_with_clr = false;
  bool filemsg_plain = false;  // /b, which wins over /c
  float pause_seconds = 4;     // /d0 also means 4

  bool operator==(const RunSettings&) const = default;
};

// The command tail a DOS program would get: the words joined with one blank.
std::string command_tail_from_arguments(const std::vector<std::string>& words);

// The number at the start of a switch argument, rounded once to single precision.
// A number beyond that range: RunError 6 (overflow).
float numeric_argument(std::string_view argument);

// Parses the switches and settles every default and derived value: /b over /c, a pause of 0,
// the centred title and the listing's path. A switch of another letter is skipped, argument and
// all; with `skipped`, each such switch is added to it as its "/" and letter, as written (a "/"
// alone where no letter follows it, or another "/" does).
RunSettings read_run_settings(std::string_view command_tail,
                              std::vector<std::string>* skipped = nullptr);

// Settles the defaults and derived values of settings as the switches gave them (what
// read_run_settings does after its switches): /b over /c, a pause of 0, the centred title, one
// trailing blank off the /n name, a /p path ending in a blank without it and upper-cased, and
// the listing's path.
RunSettings settle_run_settings(RunSettings settings);

// The banner and the settings report from row 2.
void write_banner_and_settings(const RunSettings& settings, Console& console);

}  // namespace tovask
