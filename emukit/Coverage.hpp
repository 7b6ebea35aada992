#pragma once

// For loops over a whole picture, memory or sound buffer whose branches go the same way
// whatever the input: in the fuzz programs' build, coverage would trace every pixel's
// compare, costing most of an input while telling the fuzzer nothing. The sanitizers'
// checks stay; only the coverage hooks leave the function. It is never inlined there:
// inlined into its caller, the loop would be instrumented with the caller's hooks.
//   VANTILE_NO_COVERAGE void packFrame(...);

#if defined(__clang__)
#define VANTILE_NO_COVERAGE __attribute__((no_sanitize("coverage"), noinline))
#else
#define VANTILE_NO_COVERAGE
#endif
