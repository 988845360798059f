#pragma once

#include <string>

#include "system/clock.h"

namespace tovask {

// "Mar-18-1988".
std::string make_date_text(const DateTime& now);
std::string make_date_text(Clock& clock);
// " 9:05 AM": a blank, the 12-hour hour, a colon, two minute digits, " AM" or " PM".
std::string make_time_text(const DateTime& now);
std::string make_time_text(Clock& clock);

}  // namespace tovask
