#pragma once

#include <memory>

#include "filelists/area_sink.h"

namespace tovask {

// `inner` run on a thread of its own: each call is queued in order (a line's bytes copied, the
// view being only the call's) and the worker makes the same calls in the same order, so the
// outputs are what `inner` alone writes. A few blocks of lines at most wait for the worker: a
// slow disk holds the caller back rather than growing a backlog. An exception of the worker
// comes out of the caller's next call but a line (a line looks only when its block is full),
// finish() at the latest, and nothing more reaches `inner` then. finish() waits for the worker and
// finishes `inner` on the caller's thread; commit() follows on that thread too. Dropping the result
// before finish() stops the worker and drops `inner` uncommitted.
//
// Where the standard library has no threads, `inner` comes back as it is.
std::unique_ptr<AreaSink> on_own_thread(std::unique_ptr<AreaSink> inner);

// Whether on_own_thread gives the sink a thread of its own in this build.
bool sink_threads_available();

}  // namespace tovask
