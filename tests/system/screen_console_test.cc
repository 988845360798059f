/*
 * Checks the cursor and scrolling rules of a text screen of 25 rows by 80 columns: where text
 * wraps, when the top row is lost, what a clear spares and which positions are refused. Each test
 * drives a screen of its own by writes and moves, then reads back its rows and cursor. The last
 * test pairs the screen with a fake clock that records the sleeps asked of it.
 */
#include "system/screen_console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fakes.h"
#include "system/run_error.h"

namespace tovask {
namespace {

TEST(ScreenConsoleTest, The81stCharacterWrapsToTheNextRow) {
  ScreenConsole screen;
  screen.write(std::string(80, 'a') + "b");
  EXPECT_EQ(screen.row_text(1), std::string(80, 'a'));
  EXPECT_EQ(screen.row_text(2), "b");
  EXPECT_EQ(screen.row(), 2);
  EXPECT_EQ(screen.column(), 2);
}

TEST(ScreenConsoleTest, AnEightyCharacterLineAndItsLineEndTakeOneRow) {
  ScreenConsole screen;
  // The line end after a full row must not add an empty row: "next" stands on row 2, not 3.
  write_line(screen, std::string(80, 'a'));
  write_line(screen, "next");
  EXPECT_EQ(screen.row_text(1), std::string(80, 'a'));
  EXPECT_EQ(screen.row_text(2), "next");
  EXPECT_EQ(screen.row(), 3);
}

TEST(ScreenConsoleTest, LineEndOnRow25Scrolls) {
  ScreenConsole screen;
  for (int i = 1; i <= 25; ++i) write_line(screen, "line " + std::to_string(i));
  EXPECT_EQ(screen.scrolled_rows(), 1);
  EXPECT_EQ(screen.row(), 25);
  EXPECT_EQ(screen.row_text(1), "line 2");
  EXPECT_EQ(screen.row_text(24), "line 25");
  EXPECT_EQ(screen.row_text(25), "");
}

TEST(ScreenConsoleTest, ClearScreenLeavesRow25AndHomesTheCursor) {
  ScreenConsole screen;
  screen.move_to(25, 1);
  screen.write("bottom");
  screen.move_to(3, 5);
  screen.write("middle");
  screen.clear_screen();
  EXPECT_EQ(screen.row_text(3), "");
  EXPECT_EQ(screen.row_text(25), "bottom");
  EXPECT_EQ(screen.row(), 1);
  EXPECT_EQ(screen.column(), 1);
}

TEST(ScreenConsoleTest, MoveOffTheScreenIsError5AndLeavesTheCursor) {
  ScreenConsole screen;
  screen.move_to(25, 80);
  // From the corner, a clamped or half-done move would show: {26, 1} would change the column.
  for (auto [row, column] : {std::pair{0, 1}, {26, 1}, {1, 0}, {1, 81}, {-1, -1}}) {
    SCOPED_TRACE(std::to_string(row) + "," + std::to_string(column));
    try {
      screen.move_to(row, column);
      ADD_FAILURE() << "no error";
    } catch (const RunError& error) {
      EXPECT_EQ(error.number(), kIllegalFunctionCall);
    }
    EXPECT_EQ(screen.row(), 25);
    EXPECT_EQ(screen.column(), 80);
  }
}

// The fake's key: a wait that reaches the time it is pressed ends there, once.
TEST(ScreenConsoleTest, AKeyPressEndsTheWaitThatReachesIt) {
  testing::FakeClock clock({}, 100);
  ScreenConsole screen;
  EXPECT_FALSE(screen.wait_for_key(clock, 1));  // no key: the whole second
  screen.press_key_at(102.5);
  EXPECT_FALSE(screen.wait_for_key(clock, 1));
  EXPECT_TRUE(screen.wait_for_key(clock, 1));
  EXPECT_DOUBLE_EQ(clock.time_of_day(), 102.5);
  // The clock stands at 102.5 and the key is used up, so this wait sleeps its full second.
  EXPECT_FALSE(screen.wait_for_key(clock, 1));  // taken
  EXPECT_EQ(clock.sleeps, (std::vector<double>{1, 1, 0.5, 1}));
}

}  // namespace
}  // namespace tovask
