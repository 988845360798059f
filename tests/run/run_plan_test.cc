/*
 * Makes run plans from a command tail and a board written to disk, then checks what the plan holds
 * and what the two checks on it find before a run. The tests get their plan through one helper,
 * which reads the area file, so a board must be fully arranged before the plan is made. The plan
 * then goes to output_clash, or to unwritable_outputs, along with a file system. That file system
 * may be a wrapper that counts the stamps taken or changes their answer, so the tests see how a
 * check looks at the disk as well as what it reports.
 */
#include "run/run_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/board.h"
#include "system/cp437.h"
#include "system/file_system_wrapper.h"

namespace tovask::testing {
namespace {

// The three fields of a planned file that the order test compares. The defaulted comparison lets
// EXPECT_EQ take whole vectors of them; a planned file's other fields, such as host, are left out
// of that test.
struct Row {
  FileRole role;
  FileUse use;
  std::string path;
  bool operator==(const Row&) const = default;
};

// Keeps the plan's order and its duplicates, so a file planned twice or out of place fails the
// comparison.
std::vector<Row> rows(const RunPlan& plan) {
  std::vector<Row> result;
  for (const PlannedFile& file : plan.files) result.push_back({file.role, file.use, file.path});
  return result;
}

// Needs a fileinfo.sys in the board, so write_areas comes first. The area file is gone when this
// returns, while the plan is used long after. Without a side argument the plan has no side outputs
// and no board file.
RunPlan plan_for(Board& board, std::string_view tail, const SideOutputPaths& side = {}) {
  AreaFile areas(board.files.open_read("fileinfo.sys"));
  return make_run_plan(read_run_settings(tail), areas, side);
}

TEST(RunPlan, NamesEveryFileOfARunInTheOrderTheRunMeetsThem) {
  Board board;
  board.write_areas({{0, "General", "C:\\AREA1"}, {10, "Sysop", "SYSOP"}});
  // Slash and dash switches are mixed on purpose. /p and /n join to C:\DL\FILES.LST, and the
  // archive takes the same name with ARC in place of LST.
  const RunPlan plan = plan_for(board, "/f /pC:\\DL\\ /aPACK.BAT -q /k /c /nFILES.LST");
  using R = FileRole;
  using U = FileUse;
  // The sysop area is above the default limit, so its FILES.BBS is kept, not read; it stays in the
  // plan all the same, which lets the clash rule guard it.
  const std::vector<Row> expected = {
      {R::board_lock, U::kept, "tovask.lock"},
      {R::area_file, U::read, "fileinfo.sys"},
      {R::listing, U::create, "C:\\DL\\FILES.LST"},
      {R::area_files_bbs, U::read, "C:\\AREA1\\files.bbs"},
      {R::area_files_bbs, U::kept, "SYSOP\\files.bbs"},
      {R::batch_command, U::run, "PACK.BAT"},
      {R::archive, U::made_by_batch, "C:\\DL\\FILES.ARC"},
      {R::destination_files_bbs, U::rewrite, "C:\\DL\\FILES.BBS"},
      {R::summary_report, U::create, "summary.rpt"},
      {R::message_bbs, U::rewrite, "filemsg.bbs"},
      {R::message_clr, U::rewrite, "filemsg.clr"},
  };
  EXPECT_EQ(rows(plan), expected);
  EXPECT_TRUE(plan.archive && plan.delete_listing && plan.update_files_bbs && plan.sort_files_bbs);
  // Only the files the run creates or rewrites itself count as replaced. The lock, the files it
  // reads and FILES.ARC, which the batch command makes, must stay out.
  std::vector<std::string> replaced;
  for (const PlannedFile& file : plan.replaced_outputs()) replaced.push_back(file.path);
  EXPECT_EQ(replaced, (std::vector<std::string>{"C:\\DL\\FILES.LST", "C:\\DL\\FILES.BBS",
                                                "summary.rpt", "filemsg.bbs", "filemsg.clr"}));
}

TEST(RunPlan, TheSwitchesDecideTheSteps) {
  Board board;
  board.write_areas({{0, "General", "AREA1"}});
  struct Case {
    std::string tail;
    bool archive, delete_listing, update, sort;
    // The message files expected, in plan order; empty where the run leaves the messages alone.
    std::vector<std::string> messages;
  };
  // The last row has /a without /k: the archive is made and the listing is not deleted.
  const std::vector<Case> cases = {
      {"", false, false, false, false, {}},
      {"/k /q", false, false, false, false, {}},                    // /k needs /a, /q needs /f
      {"/f /q /b /c", false, false, true, false, {"filemsg.bbs"}},  // /b wins over /c
      {"/aX /c", true, false, false, false, {"filemsg.bbs", "filemsg.clr"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    const RunPlan plan = plan_for(board, c.tail);
    EXPECT_EQ(plan.archive, c.archive);
    EXPECT_EQ(plan.delete_listing, c.delete_listing);
    EXPECT_EQ(plan.update_files_bbs, c.update);
    EXPECT_EQ(plan.sort_files_bbs, c.sort);
    EXPECT_EQ(plan.message_files(), c.messages);
  }
}

namespace fs = std::filesystem;

// Two general areas, a sysop area above the default limit, the message files.
void clash_board(Board& board) {
  // Areas are numbered by their place here, from 1, so SYSOP is the "area 3" of the reasons below.
  // A new area put before it would change those texts.
  board.write_areas({{0, "General", "AREA1"}, {0, "Games", "AREA2"}, {10, "Sysop", "SYSOP"}});
  for (const char* dir : {"AREA1", "AREA2", "SYSOP"}) {
    // On disk the name is in upper case while the plan says files.bbs, so the cases depend on
    // names being matched without regard to case.
    board.write(std::string(dir) + "/FILES.BBS", crlf({entry("ALPHA.ZIP", "1", "Alpha")}));
  }
  // FILEMSG.CLR is not written, and the test of unwritable directories relies on its absence.
  board.write("FILEMSG.BBS", crlf({"Welcome."}));
  board.write("tovask.toml", "[run]\n");
}

TEST(RunPlan, AnOutputClashesWithAFileTheRunFindsUnderItsNameOrByItsInode) {
  struct Case {
    std::string name;
    std::function<void(Board&)> arrange;  // after the clash board
    SideOutputPaths side;
    std::string tail;
    // The clash found: the output and the other file, or none.
    std::optional<std::pair<FileRole, FileRole>> roles;
    // True where the output's own path finds no file, but a file the run uses differs from it only
    // in case: "AREA1/files.bbs" beside FILES.BBS. False where the output's path already leads to
    // that very file, by its name or by a link.
    bool by_name = false;
    std::string reason = {};  // the start of the error's reason
  };
  const auto none = [](Board&) {};
  const auto link = [](std::string from, std::string to) {
    // Captures by copy because the returned function runs in the loop below, after from and to are
    // gone. Both paths go straight to the host, so their case must match the disk.
    return [=](Board& b) { fs::create_hard_link(b.dir.path() / from, b.dir.path() / to); };
  };
  const std::vector<Case> cases = {
      {"page beside the area file in upper case",
       [](Board& b) { fs::rename(b.dir.path() / "fileinfo.sys", b.dir.path() / "FILEINFO.SYS"); },
       {.outputs = {{FileRole::web_page, "fileinfo.sys"}}},
       "",
       std::pair{FileRole::web_page, FileRole::area_file},
       true,
       "The web page would take the place of the area file, fileinfo.sys ("},
      {"page named like an area's FILES.BBS, lower case",
       none,
       {.outputs = {{FileRole::web_page, "AREA1/files.bbs"}}},
       "",
       std::pair{FileRole::web_page, FileRole::area_files_bbs},
       true,
       "The web page would take the place of the FILES.BBS of area 1, AREA1\\files.bbs ("},
      {"catalogue named like an unlisted area's FILES.BBS, mixed case",
       none,
       {.outputs = {{FileRole::catalogue, "SYSOP/Files.Bbs"}}},
       "",
       std::pair{FileRole::catalogue, FileRole::area_files_bbs},
       true,
       "The catalogue would take the place of the FILES.BBS of area 3"},
      {"feed named like FILEMSG.BBS",
       none,
       {.outputs = {{FileRole::atom_feed, "filemsg.BBS"}}},
       "/b",
       std::pair{FileRole::atom_feed, FileRole::message_bbs},
       true,
       "The Atom feed would take the place of FILEMSG.BBS"},
      {"catalogue a hard link to an area's FILES.BBS",
       link("AREA2/FILES.BBS", "cat.json"),
       {.outputs = {{FileRole::catalogue, "cat.json"}}},
       "",
       std::pair{FileRole::catalogue, FileRole::area_files_bbs},
       false,
       "The catalogue would overwrite the FILES.BBS of area 2, AREA2\\files.bbs"},
      {"page a symbolic link to an area's FILES.BBS",
       [](Board& b) {
         // The link's own name tells nothing; the clash shows only when the link is followed to
         // the file it stands for.
         fs::create_symlink(b.dir.path() / "AREA2/FILES.BBS", b.dir.path() / "page.html");
       },
       {.outputs = {{FileRole::web_page, "page.html"}}},
       "",
       std::pair{FileRole::web_page, FileRole::area_files_bbs},
       false,
       "The web page would overwrite the FILES.BBS of area 2"},
      {"state a hard link to the area file",
       link("fileinfo.sys", "state.tsv"),
       {.outputs = {{FileRole::state, "state.tsv"}}},
       "",
       std::pair{FileRole::state, FileRole::area_file},
       false,
       "The state file would overwrite the area file, fileinfo.sys"},
      {"page over the board file",
       none,
       {.outputs = {{FileRole::web_page, "tovask.toml"}}, .board_file = "tovask.toml"},
       "",
       std::pair{FileRole::web_page, FileRole::board_file},
       false,
       "The web page would overwrite the board file, tovask.toml"},
      {"listing named like the board file",
       none,
       {.board_file = "tovask.toml"},
       "/nTOVASK.TOML",
       std::pair{FileRole::listing, FileRole::board_file},
       false,
       "The listing would overwrite the board file, tovask.toml"},
      {"board file a hard link to an area's FILES.BBS",
       link("AREA1/FILES.BBS", "board.toml"),
       {.board_file = "board.toml"},
       "",
       std::pair{FileRole::board_file, FileRole::area_files_bbs},
       false,
       "The board file is also the FILES.BBS of area 1"},
      {"two areas sharing one FILES.BBS",
       [](Board& b) {
         // AREA1 and area1 lead to the same FILES.BBS. The run only reads it for both, so the two
         // are no clash, and neither the page nor the board file touches it.
         b.write_areas({{0, "General", "AREA1"}, {0, "Again", "area1"}});
       },
       {.outputs = {{FileRole::web_page, "page.html"}}, .board_file = "tovask.toml"},
       "",
       std::nullopt},
      {"page under an area's FILES.BBS name in another directory",
       [](Board& b) { fs::create_directory(b.dir.path() / "PAGES"); },
       {.outputs = {{FileRole::web_page, "PAGES/files.bbs"}}},
       "",
       std::nullopt},
      {"page in a directory that is not there",
       none,
       {.outputs = {{FileRole::web_page, "NOWHERE/files.bbs"}}},
       "",
       std::nullopt},
      {"feed named like FILEMSG.BBS while the messages are left alone",
       none,
       {.outputs = {{FileRole::atom_feed, "filemsg.bbs"}}},
       "",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh board for each case, since arrange renames, links or rewrites its files.
    Board board;
    clash_board(board);
    // Must come before the plan: one case rewrites the area file the plan is made from, and
    // another renames it.
    c.arrange(board);
    const RunPlan plan = plan_for(board, c.tail, c.side);
    const std::optional<Clash> clash = output_clash(plan, board.files);
    // An ASSERT, as c.roles is dereferenced below and would be empty if an unexpected clash were
    // found. A failure here ends the whole test, so later cases do not run.
    ASSERT_EQ(clash.has_value(), c.roles.has_value());
    if (!clash) continue;
    EXPECT_EQ(std::pair(clash->output.role, clash->other.role), *c.roles);
    EXPECT_EQ(clash->by_name, c.by_name);
    const RunError error = clash_error(*clash);
    EXPECT_EQ(error.number(), kFileAlreadyExists);
    // Only the start is compared, because a clash by name goes on with the other file's host path,
    // which depends on where the board's directory is.
    EXPECT_TRUE(error.reason().starts_with(c.reason)) << error.reason();
    // Both files named: the other in the reason, the output as the error's file.
    EXPECT_EQ(error.dos_name(), clash->output.path);
    if (c.by_name) {
      EXPECT_NE(error.reason().find(clash->other_host), std::string::npos) << error.reason();
    }
  }
}

// Counts the stamps taken of the areas' FILES.BBS (DOS paths ending in it).
class StampCount : public FileSystemWrapper {
 public:
  explicit StampCount(FileSystem& files) : FileSystemWrapper(files) {}
  FileStamp stamp(std::string_view path) override {
    // Compares the last nine characters, the length of FILES.BBS: "AREA1\files.bbs" has 15, so the
    // tail starts at 6. The min makes a shorter path start at 0; without it the subtraction would
    // wrap round and substr would throw.
    if (equal_ignoring_case(path.substr(path.size() - std::min<std::size_t>(path.size(), 9)),
                            "FILES.BBS")) {
      ++files_bbs;
    }
    return target().stamp(path);
  }
  int files_bbs = 0;
};

// A board has thousands of areas: the check looks at an area's FILES.BBS by inode only where
// an output's file has more than one name. A folder (the site's, there since the night before)
// has a link count that counts its folders, and it is no reason to look at them.
TEST(RunPlan, AFolderOutputThatIsThereLooksAtNoAreasFilesBbs) {
  Board board;
  clash_board(board);
  // On a file system that counts folders as links, www now has three: its entry in the board, its
  // own "." and the ".." of area.
  fs::create_directories(board.dir.path() / "www" / "area" / "general");
  const SideOutputPaths side{.outputs = {{FileRole::web_site, "www"}}};
  const RunPlan plan = plan_for(board, "", side);
  StampCount files(board.files);
  EXPECT_FALSE(output_clash(plan, files));
  EXPECT_EQ(files.files_bbs, 0);
  // A page there with two names still has every FILES.BBS looked at (and one of them is it).
  fs::create_hard_link(board.dir.path() / "AREA2/FILES.BBS", board.dir.path() / "page.html");
  const RunPlan linked = plan_for(
      board, "", {.outputs = {{FileRole::web_page, "page.html"}, {FileRole::web_site, "www"}}});
  // A new counter, so that the count belongs to this check alone.
  StampCount counted(board.files);
  const std::optional<Clash> clash = output_clash(linked, counted);
  ASSERT_TRUE(clash);
  EXPECT_EQ(clash->other.role, FileRole::area_files_bbs);
  // More than none is enough: how many are looked at before the clash is found is not fixed here.
  EXPECT_GT(counted.files_bbs, 0);
}

// Answers that no file may be made in one directory of the board, as a read-only one would.
class ClosedDirectory : public FileSystemWrapper {
 public:
  // The directory is compared as a path, not looked up, so it must be spelled as the stamps' host
  // paths are and have no slash at its end.
  ClosedDirectory(FileSystem& files, std::string directory)
      : FileSystemWrapper(files), directory_(std::move(directory)) {}
  FileStamp stamp(std::string_view path) override { return closed(target().stamp(path)); }
  // Both kinds of stamp are changed, since a plan holds DOS paths, such as the listing's, and host
  // paths, such as the web page's.
  FileStamp host_stamp(std::string_view path) override { return closed(target().host_stamp(path)); }

 private:
  FileStamp closed(FileStamp stamp) const {
    // Only files directly in the directory are affected: closing the board's own leaves
    // PAGES/page.html writable. No permission changes on disk, so the result is the same for a
    // user whom permissions do not stop, such as root.
    if (fs::path(stamp.host).parent_path() == directory_) stamp.directory_writable = false;
    return stamp;
  }
  fs::path directory_;
};

TEST(RunPlan, EveryOutputWhoseDirectoryCannotBeWrittenIsFoundBeforeTheRun) {
  Board board;
  clash_board(board);
  board.write("DEST/FILES.BBS", crlf({entry("ZULU.ZIP", "9", "Zulu")}));
  fs::create_directory(board.dir.path() / "PAGES");
  const SideOutputPaths side{
      .outputs = {{FileRole::web_page, "PAGES/page.html"}, {FileRole::state, "state.tsv"}}};
  // Made once, with the unwrapped file system; the cases differ only in what the check is told
  // about directories. Without /n the listing is FILELIST.LST, in the folder /p names.
  const RunPlan plan = plan_for(board, "/f /pDEST\\ /c", side);
  struct Case {
    std::string directory;
    std::vector<std::string> refused;  // the outputs found, in plan order
  };
  // The board's own directory also holds the lock and the area file, but the run keeps the one and
  // reads the other, so neither is refused.
  const std::vector<Case> cases = {
      // FILEMSG.CLR is not there: the run skips it and needs nothing of its directory.
      {"", {"state.tsv", "summary.rpt", "filemsg.bbs"}},
      {"PAGES", {"PAGES/page.html"}},
      {"DEST", {"DEST\\FILELIST.LST", "DEST\\FILES.BBS"}},
      {"AREA1", {}},  // read only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory);
    ClosedDirectory files(
        board.files, c.directory.empty() ? board.dir.str() : board.dir.str() + "/" + c.directory);
    std::vector<std::string> refused;
    for (const UnwritableOutput& output : unwritable_outputs(plan, files)) {
      refused.push_back(output.file.path);
      EXPECT_EQ(output.error.number(), kPermissionDenied);
      EXPECT_EQ(output.error.dos_name(), output.file.path);
      EXPECT_NE(output.error.reason().find("its directory cannot be written"), std::string::npos);
    }
    // Compares the whole list, so a missing output, an extra one or a changed order fails, and
    // AREA1 passes only with nothing found.
    EXPECT_EQ(refused, c.refused);
  }
}

}  // namespace
}  // namespace tovask::testing
