#pragma once

#include <cmath>
#include <string>

#include "reports/templates.h"

namespace tovask {

// The area summary's numbers for the web outputs, with the summary's own arithmetic.

// Kilobytes as the summary's KB field shows them: the bytes divided by 1000 in single
// precision, then rounded (a half away from zero).
inline double shown_kilobytes(float bytes) {
  return std::round(static_cast<double>(bytes / 1000.0f));
}

// A count or a KB figure rounded and grouped by thousands, as the summary's numeric fields
// write them ("8,765"), without their padding.
inline std::string grouped_number(double value) {
  std::string text = fill_template("###,###,###,###,###,###", {value});
  text.erase(0, text.find_first_not_of(' '));
  return text;
}

}  // namespace tovask
