#pragma once

#include <cstddef>
#include <string_view>

namespace tovask {

// What a signal that stops the run must not leave behind: the temporaries of the replacement
// files open at that moment, and the batch command running then. The registry is static
// storage of fixed size, so that a signal handler (or, on Windows, the console control
// handler) can read it without allocating or locking.

// How many temporaries can be registered at once; one beyond that goes unregistered (a later
// run removes it as a stale temporary).
constexpr int kTemporarySlots = 8;

// Registers the host path of a temporary that has just been created; the slot it took, or -1
// when none is free or the path is too long to hold.
int register_temporary(std::string_view host_path);
// Forgets the temporary in `slot` (-1: nothing), once it is renamed or removed.
void clear_temporary(int slot);
// The number of temporaries registered now.
int registered_temporaries();
// Whether a temporary of this run is registered under that host path now.
bool temporary_registered(std::string_view host_path);

// The process group of the batch command running now (POSIX: the group's leader is the
// command's shell, a child of ours), and its end. A group of 0 or less means none.
void register_batch_group(int group);
void clear_batch_group();
int registered_batch_group();

// The files a run replaces, for the line a stop prints: each by the path the run gives the
// file system for it (a DOS path, shown in capitals as the console shows DOS names, or a side
// output's host path), in the order they take their place. Each is as it was until the file
// system puts its replacement in place or removes it. One beyond kRunFileSlots, or a path
// longer than a slot holds, is left out of the line.
constexpr int kRunFileSlots = 12;
void register_run_file(std::string_view path, bool dos_path);
// Called by the file systems: the replacement of `path` has just taken its place, or `path`
// has just been removed. Nothing when no run file goes by that path.
void run_file_placed(std::string_view path);
void run_file_removed(std::string_view path);
// Forgets every run file, once the run is over.
void clear_run_files();

// The line a stop prints, without its line end, into `out` (at most `capacity` bytes; the
// length is returned): "*** Stopped by " and `cause`, then the run's files by the last part of
// their paths: those that are new, then those deleted, then those as they were:
//   *** Stopped by Ctrl-C: FILELIST.LST is new; FILES.BBS, SUMMARY.RPT as they were
// Bytes outside printable ASCII are shown as '?'. Only async-signal-safe operations.
std::size_t stop_line(const char* cause, char* out, std::size_t capacity);
// For a signal handler, once the clean-up is done: writes that line and its end to standard
// output. With `on_terminal` (a VT terminal, whose cursor the run leaves at the start of a
// line) it takes the place of what the terminal shows there: the "^C" it echoed.
void report_stop_from_handler(const char* cause, bool on_terminal);

// While one lives, the stop signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT) are blocked in the
// thread that made it, and so in every thread that thread starts meanwhile. The run starts its
// helper threads under one: a stop signal's handler then always runs on the run's own thread,
// so nothing of the run goes on beside its clean-up. Nothing on Windows, where the console
// control handler runs on a thread of its own.
class StopSignalsBlocked {
 public:
  StopSignalsBlocked();
  ~StopSignalsBlocked();
  StopSignalsBlocked(const StopSignalsBlocked&) = delete;
  StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;

 private:
  alignas(8) unsigned char saved_mask_[256];  // the thread's signal mask before
};

// For a signal handler, before it ends the process: removes the registered temporaries, and
// sends `signal_number` to a registered batch group, waits for its shell (a few seconds, then
// it is killed), and terminates what the batch left running in its group. Only
// async-signal-safe calls.
void clean_up_after_signal(int signal_number);

}  // namespace tovask
