#pragma once

#include <string>
#include <string_view>

#include "filelists/picture.h"

namespace tovask {

// The fixed-column report lines, pictures as filelists/picture.h reads them.
inline constexpr std::string_view area_line_template =
    "#### \\            \\##\\\\\\                                               \\";
inline constexpr std::string_view kilobytes_line_template =
    "###,### \\         \\##\\\\\\                                               \\";
inline constexpr std::string_view totals_line_template =
    "#### \\             \\## \\                       \\####,### \\         \\";
// The number text and one blank, as a number stands between two texts on the console.
inline std::string console_number(double value) { return number_text(value) + " "; }

}  // namespace tovask
