/*
 * Walks the outputs the plan replaces through a temporary, removing each leftover by host or DOS
 * path; errors other than an unresolved path end the walk.
 */
#include "run/stale_temporaries.h"

#include "system/run_error.h"

namespace tovask {

void remove_stale_temporaries(const RunPlan& plan, FileSystem& files) {
  for (const PlannedFile& output : plan.replaced_outputs()) {
    try {
      if (output.host) {
        files.remove_stale_host_temporary(output.path);
      } else {
        files.remove_stale_temporary(output.path);
      }
    } catch (const RunError& error) {
      if (!does_not_resolve(error)) throw;
    }
  }
}

}  // namespace tovask
