#pragma once

// Helpers shared by the fuzz targets; the in-memory files, the fake clock and the reference
// line rule are the tests' own (tests/support).

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/fakes.h"
#include "support/line_rule.h"
#include "support/memory_files.h"
#include "support/memory_input.h"
#include "system/clock.h"
#include "system/cp437.h"
#include "system/files.h"
#include "system/run_error.h"

namespace tovask::fuzz {

using testing::FakeClock;
using testing::MemoryFiles;
using testing::MemoryInput;
using testing::rule_lines;

// Stops the fuzzer with a finding: the input that reached it is saved as a crash.
#define TOVASK_FUZZ_CHECK(condition)                                                     \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

}  // namespace tovask::fuzz
