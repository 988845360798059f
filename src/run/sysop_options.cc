#include "run/sysop_options.h"

#include <new>
#include <string_view>

#include "run/run_settings.h"
#include "system/run_error.h"

namespace tovask {

namespace {

constexpr std::string_view kUsage =
    "Usage: tovask [option]... [/switch]...    one run over the board in this folder\n"
    "       tovask --check [option]... [/switch]...\n"
    "                          what that run would meet, writing nothing\n"
    "       tovask [--check] --board FILE    the same, all of it from a board file\n"
    "       tovask --help | --version\n"
    "\n"
    "Options come first and begin with --; FILE is a path on this host:\n"
    "  --html FILE  also write the areas as one web page (UTF-8 HTML)\n"
    "  --json FILE  also write them as a JSON catalogue (docs/catalog.schema.json)\n"
    "  --new-files FILE  also write the entries new in the last days as a text list\n"
    "  --atom FILE       also write them as an Atom feed\n"
    "  --site-url URL    where the page is published: the feed's ids and links\n"
    "  --state FILE      keep what each run saw (default tovask-state.tsv here with\n"
    "                    --new-files or --atom); an entry is new when first seen\n"
    "  --new-days N      new: first seen in the last N days (default 7; 0: today)\n"
    "Each is put in place when the run completes; the classic files do not change.\n"
    "  --board FILE  take the switches, side outputs, DOS drives and the run's folder\n"
    "               from a board file (TOML, see tovask(1)); no switches may follow it\n"
    "\n"
    "A switch is a / and a letter, either case; an argument runs up to the next /.\n"
    "  /sN      list the areas whose security level is at most N (default 5)\n"
    "  /f       printer format (pages, form feeds); update the destination FILES.BBS\n"
    "  /pPATH   destination path in front of the output names, ending in a backslash\n"
    "  /nNAME   name of the listing (default FILELIST.LST)\n"
    "  /tTITLE  title of the listing's headers (default BBS Files Listing)\n"
    "  /aBATCH  after the listing, run the archiving batch file BATCH; it must leave\n"
    "           the archive (FILELIST.ARC) in the destination\n"
    "  /e       the archive is .EXE instead of .ARC\n"
    "  /k       with /a: keep only the archive (the listing is deleted)\n"
    "  /q       do not sort the destination FILES.BBS\n"
    "  /c       refresh the statistics block of FILEMSG.BBS and FILEMSG.CLR\n"
    "  /b       refresh FILEMSG.BBS only (wins over /c)\n"
    "  /dN      closing pause of N seconds (default 4; a negative N does not wait)\n"
    "\n"
    "The DOS drive X: is the directory in the environment variable TOVASK_DRIVE_X\n"
    "(with --board: the board file's [drives], and nothing else).\n"
    "\n"
    "Example:\n"
    "  export TOVASK_DRIVE_C=/srv/bbs\n"
    "  tovask --check /f '/pC:\\BBS\\DOWNLOAD\\' /aarchive.sh /c\n"
    "  tovask /f '/pC:\\BBS\\DOWNLOAD\\' /aarchive.sh /c /d-1\n"
    "The same run from a board file, as cron starts it:\n"
    "  tovask --check --board /srv/bbs/tovask.toml\n"
    "  tovask --board /srv/bbs/tovask.toml\n"
    "\n"
    "See tovask(1).\n";

}  // namespace

std::optional<int> run_sysop_option(const ToolOptions& options, FileSystem& files,
                                    CommandInterpreter& shell, std::ostream& out) {
  switch (options.command) {
    case ToolOptions::Command::run:
      return std::nullopt;
    case ToolOptions::Command::help:
      out << kUsage;
      out.flush();
      return 0;
    case ToolOptions::Command::version:
      out << "tovask " TOVASK_VERSION "\n";
      out.flush();
      return 0;
    case ToolOptions::Command::areas:
    case ToolOptions::Command::write_areas:
      out << "tovask: --areas and --write-areas are not built yet\n";
      return kIllegalFunctionCall;
    case ToolOptions::Command::check:
      break;
  }
  int status = 0;
  try {
    const BoardCheck check =
        check_board(options.command_tail, files, shell, side_output_paths(options));
    for (const CheckFinding& finding : check.findings) out << finding.line << '\n';
    out << check.summary << '\n';
    status = check.exit_status;
  } catch (const std::bad_alloc&) {
    out << RunError(kOutOfMemory, error_text(kOutOfMemory)).report_line() << '\n';
    status = kOutOfMemory;
  } catch (const std::exception& fault) {
    out << RunError(kInternalError, error_text(kInternalError) + ": " + fault.what()).report_line()
        << '\n';
    status = kInternalError;
  }
  out.flush();
  return status;
}

}  // namespace tovask
