/*
 * Carries out the commands that are not a run and gives back their exit status. Help and version
 * print fixed text at once; the areas, write-areas and check commands first collect their lines in
 * a buffer, which is then made fit for a terminal in one pass and written out. The status of the
 * command and the state of the output stream are joined last, in sysop_output_status, so that a
 * lost output is not reported as success. Errors thrown on the way pass through to the caller.
 */
#include "run/sysop_options.h"

#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "run/area_table.h"
#include "run/board_check.h"
#include "run/command_line.h"
#include "run/run_settings.h"
#include "run/write_areas.h"
#include "system/run_error.h"

namespace tovask {

namespace {

// The defaults named here are copies: security 5, FILELIST.LST, the title and the 4 seconds stand
// in RunSettings, the 7 days and tovask-state.tsv in run_plan.h. A change there needs one here.
// TOVASK_DOC_DIR is a string literal that the compiler joins with its neighbours.
constexpr std::string_view kUsage =
    "Usage: tovask [option]... [/switch]...    one run over the board in this folder\n"
    "       tovask --check [option]... [/switch]...\n"
    "                          what that run would meet, writing nothing\n"
    "       tovask [--check] --board FILE    the same, all of it from a board file\n"
    "       tovask [--board FILE] --areas [--format table|tsv]\n"
    "                          the areas of fileinfo.sys, one a line\n"
    "       tovask [--board FILE] --write-areas FILE.tsv\n"
    "                          fileinfo.sys from that TSV (- reads standard input);\n"
    "                          the old one is kept as fileinfo.bak\n"
    "       tovask --help | --version\n"
    "\n"
    "Options come first and begin with --; FILE is a path on this host (a name that\n"
    "reads as an option or a switch, such as /f, goes as ./NAME or --html=NAME):\n"
    "  --html FILE  also write the areas as one web page (UTF-8 HTML)\n"
    "  --json FILE  also write them as a JSON catalogue (its schema is\n"
    "               " TOVASK_DOC_DIR
    "/catalog.schema.json)\n"
    "  --site DIR   also write the board as a web site in the folder DIR: an index,\n"
    "               pages per area, find, feed; only what changed is written again\n"
    "  --new-files FILE  also write the entries new in the last days as a text list\n"
    "  --atom FILE       also write them as an Atom feed\n"
    "  --site-url URL    where the page is published: the feed's ids and links\n"
    "  --download-url URL  where the web server serves this folder: the site's\n"
    "                    download links; --check then counts missing files\n"
    "  --unlisted FILE   also write the files no FILES.BBS lists, as entry lines\n"
    "  --state FILE      keep what each run saw (default tovask-state.tsv here with\n"
    "                    --new-files or --atom); an entry is new when first seen\n"
    "  --new-days N      new: first seen today or on one of the N days before it\n"
    "                    (default 7; 0: today only)\n"
    "Each is put in place when the run completes; the classic files do not change.\n"
    "  --board FILE  take the switches, side outputs, DOS drives and the run's folder\n"
    "               from a board file (TOML, see tovask(1)); no switches may follow it\n"
    "  --skip-missing-areas  leave out an area whose drive, folder or FILES.BBS is\n"
    "               missing or unreadable, instead of stopping the run on it\n"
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
    "  /dN      closing pause of N seconds (default 4; a negative N does not wait);\n"
    "           on a terminal a key ends it\n"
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

// Prints the findings in the order check_board gives them, then the summary. Findings are made fit
// for the terminal here already, because the later pass over the whole text keeps line ends and
// could not tell one inside a name from one between two findings.
int check_the_board(const ToolOptions& options, FileSystem& files, CommandInterpreter& shell,
                    std::ostream& out) {
  const BoardCheck check = check_board(options, files, shell);
  // A finding's line is one line, whatever line end a name in it holds.
  for (const CheckFinding& finding : check.findings) out << terminal_text(finding.line) << '\n';
  out << check.summary << '\n';
  return check.exit_status;
}

// Surveys the area file and prints it in the format asked for. The two formats differ in their
// status as well: TSV gives 0 even when areas have errors, the table gives what area_table_status
// makes of the survey.
int show_areas(const ToolOptions& options, FileSystem& files, std::ostream& out) {
  FoundAreaFile found = find_area_file(files);
  // A file that is not there stops the command, and the error carries both its DOS name and its
  // place on the host.
  if (found.state == FoundAreaFile::State::missing) {
    throw RunError(kFileNotFound, "Cannot find fileinfo.sys", std::string(kAreaFileName),
                   files.host_path(kAreaFileName));
  }
  AreaSurvey survey;
  // Without a file to survey, the survey stays empty and is still printed, so both formats go
  // through the same code below.
  if (found.file) survey = survey_areas(*found.file, files);
  // The TSV is data for --write-areas: an area's error is a cell of it, not a failure.
  if (options.areas_format == ToolOptions::AreasFormat::tsv) {
    out << area_tsv_text(survey);
    return 0;
  }
  // The table is for the sysop, and a script: an error it shows is its status, as --check's.
  out << area_table_text(survey);
  return area_table_status(survey);
}

}  // namespace

// The output is what a sysop command is for: when it cannot be written (a full disk, a closed
// pipe) the command has failed, whatever it found, and says so where it still can. A status
// that is already an error stays, since it says more.
int sysop_output_status(std::ostream& out, int status) {
  // Buffered text may fail to be written only when it is flushed; testing the stream before that
  // could miss a full disk.
  out.flush();
  if (out) return status;
  // Goes to standard error, since the stream that failed cannot carry its own message.
  std::cerr << RunError(kDeviceIoError, "Cannot write to standard output").report_line() << '\n';
  return status != 0 ? status : kDeviceIoError;
}

// Both --areas formats need their tabs, the TSV because they part its cells. In the other commands
// a tab can come from a name and is not kept as layout.
KeptLayout sysop_layout(ToolOptions::Command command) {
  return command == ToolOptions::Command::areas ? KeptLayout::line_ends_and_tabs
                                                : KeptLayout::line_ends;
}

int run_sysop_command(const ToolOptions& options, FileSystem& files, CommandInterpreter& shell,
                      std::ostream& out, std::istream& in) {
  // A command added to the enum needs a case here and a branch below: with neither, it would reach
  // the last else and be carried out as a check.
  switch (options.command) {
    case ToolOptions::Command::run:
      // A logic_error and not a RunError, because the caller must have taken a run elsewhere; no
      // input of the sysop's is at fault.
      throw std::logic_error("a run is no sysop command");
    case ToolOptions::Command::help:
      // Written straight to `out`: this text is fixed and holds no names from files or the host.
      out << kUsage;
      return sysop_output_status(out, 0);
    case ToolOptions::Command::version:
      out << "tovask " TOVASK_VERSION "\n";
      return sysop_output_status(out, 0);
    case ToolOptions::Command::areas:
    case ToolOptions::Command::write_areas:
    case ToolOptions::Command::check:
      break;
  }
  // Every line the command prints carries names and paths from the files and the host: it is
  // shown as the console shows them, in one place for all (the table's tabs are its own).
  std::ostringstream lines;
  // The lines gather in the buffer until the command has finished, so a command stopped by an
  // exception leaves none of them on `out`.
  int status = 0;
  if (options.command == ToolOptions::Command::areas) {
    status = show_areas(options, files, lines);
  } else if (options.command == ToolOptions::Command::write_areas) {
    // write_areas_path must be set whenever the command is write_areas; it is dereferenced without
    // a test. This is also the one branch that uses `in`.
    status = write_areas(*options.write_areas_path, files, lines, in);
  } else {
    status = check_the_board(options, files, shell, lines);
  }
  // The layout depends on the command, as a tab or line end kept here shows as such on the
  // terminal.
  out << terminal_text(lines.str(), sysop_layout(options.command));
  // A check that found errors keeps its own status even if the output fails too; one that ended in
  // 0 then returns kDeviceIoError.
  return sysop_output_status(out, status);
}

}  // namespace tovask
