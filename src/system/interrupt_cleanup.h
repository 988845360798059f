#pragma once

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

// For a signal handler, before it ends the process: removes the registered temporaries, and
// sends `signal_number` to a registered batch group, waits for its shell (a few seconds, then
// it is killed), and terminates what the batch left running in its group. Only
// async-signal-safe calls.
void clean_up_after_signal(int signal_number);

}  // namespace tovask
