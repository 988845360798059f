/*
 * Drives a terminal program through the tmux command line: the constructor starts a detached
 * session, and later calls send keys to it and read its screen. They all go through run(), which
 * names the same socket and configuration file, so they reach this object's server and not one the
 * user has running. The scratch directory is held by reference and must outlive the session, whose
 * destructor still uses it.
 */
#include "support/tmux_session.h"

#include <unistd.h>

#include <cstdlib>
#include <random>
#include <thread>
#include <utility>

#include "support/text.h"

namespace tovask::testing {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

bool holds(const std::vector<std::string>& rows, std::string_view text) {
  for (const auto& row : rows) {
    if (row.find(text) != std::string::npos) return true;
  }
  return false;
}

std::optional<fs::path> TmuxSession::find_tmux() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::string_view rest = path;
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const fs::path candidate = fs::path(std::string(rest.substr(0, colon))) / "tmux";
    // An empty PATH entry, as in the middle of "/usr/bin::/bin", gives plain "tmux" with no parent
    // and is passed over.
    if (!candidate.parent_path().empty() && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    // Needed for the last entry: npos + 1 wraps to 0, so remove_prefix would take nothing off and
    // the loop would not end.
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

TmuxSession::TmuxSession(fs::path tmux, const TempDir& scratch, std::string name,
                         const fs::path& directory, const std::string& command)
    : tmux_(std::move(tmux)), scratch_(scratch), name_(std::move(name)) {
  std::random_device random;
  socket_ = "tovask-" + std::to_string(::getpid()) + "-" + std::to_string(random());
  // Written before the first run(), which passes this file to tmux with -f.
  scratch_.write("tmux.conf", "set -g status off\n");
  started_ = run({"new-session", "-d", "-x", "80", "-y", "25", "-s", name_, "-c",
                  directory.string(), command});
}

TmuxSession::~TmuxSession() { run({"kill-server"}); }

ProcessResult TmuxSession::run(const std::vector<std::string>& arguments) const {
  std::vector<std::string> argv = {tmux_.string(), "-L", socket_, "-f",
                                   (scratch_.path() / "tmux.conf").string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const char* path = std::getenv("PATH");
  // The environment is spelled out, so the caller's TERM, locale and TMUX_TMPDIR do not sway the
  // result.
  return run_process(argv,
                     {std::string("PATH=") + (path ? path : "/usr/bin:/bin"), "LANG=C.UTF-8",
                      "TERM=xterm", "TMUX_TMPDIR=" + scratch_.str()},
                     scratch_.path(), 10s);
}

bool TmuxSession::send_keys(const std::string& keys) const {
  return run({"send-keys", "-t", name_, keys}).exit_status == 0;
}

std::vector<std::string> TmuxSession::capture(PaneCapture how) const {
  std::vector<std::string> arguments = {"capture-pane", "-p"};
  if (how.joined) arguments.emplace_back("-J");
  arguments.insert(arguments.end(), {"-t", name_});
  // "-S -" starts the capture at the beginning of the history.
  if (how.history) arguments.insert(arguments.end(), {"-S", "-"});
  return lines_of(run(arguments).output);
}

std::vector<std::string> TmuxSession::wait_for(std::string_view text,
                                               std::chrono::steady_clock::time_point deadline,
                                               PaneCapture how) const {
  std::vector<std::string> rows;
  // The deadline is looked at only between captures. The rows come back whether or not the text
  // turned up, so a caller checks them with holds().
  while (std::chrono::steady_clock::now() < deadline) {
    rows = capture(how);
    if (holds(rows, text)) break;
    std::this_thread::sleep_for(50ms);
  }
  return rows;
}

std::string TmuxSession::display(const std::string& format) const {
  return run({"display-message", "-p", "-t", name_, format}).output;
}

}  // namespace tovask::testing
