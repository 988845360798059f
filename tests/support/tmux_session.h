#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace tovask::testing {

// Whether any row holds `text`.
bool holds(const std::vector<std::string>& rows, std::string_view text);

// How a pane is captured.
struct PaneCapture {
  bool history = false;  // also every line that has scrolled off the pane's top
  bool joined = false;   // rows that wrap joined into their lines
};

// A detached tmux session whose one pane of 80x25 runs `command` in `directory`, on a tmux
// server of its own: its socket and configuration live in `scratch`, and the server is killed
// with this object. For the tests that drive the built binary on a real terminal.
class TmuxSession {
 public:
  // The tmux program on PATH; none where it is not installed (a test skips then).
  static std::optional<std::filesystem::path> find_tmux();

  TmuxSession(std::filesystem::path tmux, const TempDir& scratch, std::string name,
              const std::filesystem::path& directory, const std::string& command);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // What tmux said when it started the session (exit status 0 when it runs).
  const ProcessResult& started() const { return started_; }

  // Keys as tmux names them ("x", "C-z", "C-c"); true when tmux took them.
  bool send_keys(const std::string& keys) const;

  // The pane as shown.
  std::vector<std::string> capture(PaneCapture how = {}) const;
  // The pane captured every 50 ms until a row holds `text` or `deadline` passes: the last
  // capture (none when the deadline had passed already).
  std::vector<std::string> wait_for(std::string_view text,
                                    std::chrono::steady_clock::time_point deadline,
                                    PaneCapture how = {}) const;
  // A tmux format of the pane ("#{pane_width}x#{pane_height}"), with its line end.
  std::string display(const std::string& format) const;

 private:
  ProcessResult run(const std::vector<std::string>& arguments) const;

  std::filesystem::path tmux_;
  const TempDir& scratch_;
  std::string name_;
  std::string socket_;
  ProcessResult started_;
};

}  // namespace tovask::testing
