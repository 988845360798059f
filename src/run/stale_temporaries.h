#pragma once

#include "run/run_plan.h"
#include "system/files.h"

namespace tovask {

// Removes the temporaries a killed run left beside the files this run writes. A path that does
// not resolve has none; the run meets its error where it reaches it.
void remove_stale_temporaries(const RunPlan& plan, FileSystem& files);

}  // namespace tovask
