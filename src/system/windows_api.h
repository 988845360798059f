#pragma once

// <windows.h> as every Windows source of ours takes it: without the parts of the API that
// Tovask never calls, and without the min and max macros, which would break std::min and
// std::max after it.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
