// The output table: an output added as one row and its writer reaches the option reader, the
// board file, the plan, the clash rule, the check and the run without a word elsewhere.

#include "run/outputs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "publish/side_outputs.h"
#include "run/board_check.h"
#include "run/board_file.h"
#include "run/run.h"
#include "run/run_plan.h"
#include "run/tool_options.h"
#include "run/tovask_main.h"
#include "support/board.h"
#include "support/text.h"
#include "system/run_error.h"
#include "system/text_file.h"

namespace tovask::testing {
namespace {

// A made-up output and its writer: the name of every entry, one a line.
class NamesList : public ModernSink {
 public:
  explicit NamesList(std::unique_ptr<OutputFile> file) : file_(std::move(file)) {}
  void begin_area(const ListedArea&) override {}
  void modern_line(const ModernLine& line, bool, const EntryNews&) override {
    if (line.kind == ModernKind::entry) file_->write(std::string(line.name) + "\n");
  }
  void end_area(const AreaTotals&) override {}
  void finish(const BoardSummary&) override {}
  void commit() override { file_->close(); }

 private:
  std::unique_ptr<OutputFile> file_;
};

// The row, registered for the test's length only.
struct ScopedRow {
  explicit ScopedRow(OutputRow row) : role(register_output(std::move(row))) {}
  ~ScopedRow() { unregister_last_output(); }
  ScopedRow(const ScopedRow&) = delete;
  ScopedRow& operator=(const ScopedRow&) = delete;
  FileRole role;
};

OutputRow names_row() {
  return {FileRole::first_registered,
          OutputRow::Kind::file,
          "--names",
          "names",
          "the names list",
          false,
          [](const OutputContext& c) { return std::make_unique<NamesList>(c.create(c.path)); }};
}

std::string reason_of(const std::vector<std::string>& words) {
  try {
    read_tool_options(words);
  } catch (const RunError& error) {
    return error.reason();
  }
  return "no error";
}

std::vector<std::string> lines_about(const BoardCheck& check, const std::string& start) {
  std::vector<std::string> lines;
  for (const CheckFinding& finding : check.findings) {
    if (finding.line.starts_with(start)) lines.push_back(finding.line);
  }
  return lines;
}

TEST(OutputTable, AnAddedRowReachesTheOptionsTheBoardFileThePlanTheClashRuleTheCheckAndTheRun) {
  const ScopedRow names(names_row());
  EXPECT_FALSE(read_tool_options({"--state", "s.tsv"}).outputs.contains(names.role));

  // The option reader, with the rules of every file option.
  const ToolOptions options = read_tool_options({"--names", "names.txt", "/d-1"});
  EXPECT_EQ(output_path(options.outputs, names.role), "names.txt");
  EXPECT_EQ(options.command_tail, "/d-1");
  EXPECT_EQ(reason_of({"--names", "a", "--names=b"}),
            "The option --names is given twice (see tovask --help)");
  EXPECT_EQ(reason_of({"--names", "/f"}),
            "The option --names needs a file name, not the switch \"/f\": give it as ./NAME or "
            "by its full path, or write --names=/f (see tovask --help)");
  // The board file's [publish].
  const BoardFile board = read_board_file("[publish]\nnames = \"n.txt\"\n", "b.toml", "/srv");
  EXPECT_EQ(output_path(board.options.outputs, names.role), "n.txt");

  Board fixture;
  fixture.write_areas({{0, "General", "AREA1"}});
  fixture.write("area1/FILES.BBS",
                crlf({entry("ALPHA.ZIP", "1,234", "Alpha"), entry("BETA.ZIP", "99", "Beta")}));
  // The plan: a host file the run creates, named by the row's label.
  {
    std::optional<AreaFile> areas = open_area_file(fixture.files, fixture.screen);
    const RunPlan plan = make_run_plan(read_run_settings(""), *areas, side_output_paths(options));
    const PlannedFile* planned = plan.find(names.role);
    ASSERT_NE(planned, nullptr);
    EXPECT_EQ(planned->use, FileUse::create);
    EXPECT_TRUE(planned->host);
    EXPECT_EQ(role_text(*planned), "the names list");
    EXPECT_EQ(plan.outputs(), (OutputPaths{{names.role, "names.txt"}}));
    EXPECT_FALSE(plan.state());  // the row keeps no state

    // The clash rule guards it.
    const RunPlan clashing = make_run_plan(read_run_settings(""), *areas,
                                           SideOutputPaths{{{names.role, "area1/files.bbs"}}});
    const std::optional<Clash> clash = output_clash(clashing, fixture.files);
    ASSERT_TRUE(clash);
    EXPECT_EQ(clash->output.role, names.role);
    EXPECT_TRUE(clash_error(*clash).reason().starts_with(
        "The names list would take the place of the FILES.BBS of area 1, AREA1\\files.bbs ("));
  }

  // The check: its note, and its error under the row's heading.
  const BoardCheck check = check_board("", fixture.files, fixture.shell,
                                       SideOutputPaths{{{names.role, "gone/names.txt"}}});
  const std::string gone = fixture.dir.str() + "/gone";
  EXPECT_EQ(lines_about(check, "Names list: "),
            (std::vector<std::string>{"Names list: ERROR 76: Path not found: gone/names.txt (" +
                                      gone + ")"}));
  EXPECT_EQ(
      lines_about(check, "Output: NOTE: The names list"),
      (std::vector<std::string>{"Output: NOTE: The names list: its path does not resolve (see "
                                "its error): gone/names.txt"}));
  EXPECT_EQ(check.exit_status, 76);

  // The run makes it with its writer, in place when the run completes.
  EXPECT_EQ(run_main(options, fixture.platform), 0);
  EXPECT_EQ(fixture.read("names.txt"), "ALPHA.ZIP\nBETA.ZIP\n");
}

// A row of a folder of files: the option names a folder, and the check wants no file there.
TEST(OutputTable, AFolderRowTakesAFolder) {
  OutputRow row = names_row();
  row.kind = OutputRow::Kind::folder;
  row.option = "--site";
  row.board_key = "site";
  row.label = "the web site";
  const ScopedRow site(std::move(row));
  EXPECT_EQ(reason_of({"--site"}),
            "The option --site needs a folder name: give it as ./NAME or by its full path (see "
            "tovask --help)");

  Board fixture;
  fixture.write_areas({{0, "General", "AREA1"}});
  fixture.write("area1/FILES.BBS", "");
  fixture.write("taken", "a file");
  const auto check_lines = [&](const std::string& path) {
    return lines_about(
        check_board("", fixture.files, fixture.shell, SideOutputPaths{{{site.role, path}}}),
        "Web site: ");
  };
  EXPECT_EQ(check_lines("taken"),
            (std::vector<std::string>{"Web site: ERROR 75: Path/File access error (not a folder): "
                                      "taken"}));
  EXPECT_EQ(check_lines("www"), std::vector<std::string>{});  // made by its output
  // Its own files are its output's: the run replaces no file of its name.
  std::optional<AreaFile> areas = open_area_file(fixture.files, fixture.screen);
  const RunPlan plan =
      make_run_plan(read_run_settings(""), *areas, SideOutputPaths{{{site.role, "www"}}});
  ASSERT_NE(plan.find(site.role), nullptr);
  for (const PlannedFile& file : plan.replaced_outputs()) EXPECT_NE(file.role, site.role);
}

}  // namespace
}  // namespace tovask::testing
