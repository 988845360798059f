#include "run/run_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/board.h"

namespace tovask::testing {
namespace {

struct Row {
  FileRole role;
  FileUse use;
  std::string path;
  bool operator==(const Row&) const = default;
};

std::vector<Row> rows(const RunPlan& plan) {
  std::vector<Row> result;
  for (const PlannedFile& file : plan.files) result.push_back({file.role, file.use, file.path});
  return result;
}

RunPlan plan_for(Board& board, std::string_view tail) {
  AreaFile areas(board.files.open_read("fileinfo.sys"));
  return make_run_plan(read_run_settings(tail), areas);
}

TEST(RunPlan, NamesEveryFileOfARunInTheOrderTheRunMeetsThem) {
  Board board;
  board.write_areas({{0, "General", "C:\\AREA1"}, {10, "Sysop", "SYSOP"}});
  const RunPlan plan = plan_for(board, "/f /pC:\\DL\\ /aPACK.BAT -q /k /c /nFILES.LST");
  using R = FileRole;
  using U = FileUse;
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
    std::vector<std::string> messages;
  };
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
    EXPECT_EQ(plan.message_files, c.messages);
  }
}

}  // namespace
}  // namespace tovask::testing
