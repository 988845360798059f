/*
 * Rounds the clock's time of day; 86399.5 gives 86400, not 0.
 */
#include "system/clock.h"

#include <cmath>

namespace tovask {

long whole_seconds_of_day(Clock& clock) { return std::lround(clock.time_of_day()); }

}  // namespace tovask
