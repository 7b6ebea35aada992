#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
#   0. Top-of-tree check: only the project's own files at the top (no logs or profiles
#      left by a run). Layer check: no file includes a header from a layer above its own; every
#      environment switch a core reads is listed in its Diagnostics.md, and every
#      listed one is read (tools/tests/check-diagnostics-selftest.sh checks the check).
#   1. Release build: all tests except the long ones, then the long ones (CPU suites).
#      Each test program runs with a temporary folder (TMPDIR) of its own, emptied
#      first; a test that leaves anything there fails the stage (tools/check-test-tmp.sh).
#   2. clang ASan+UBSan+libFuzzer build at -O1 with line tables, of only what this stage
#      runs: the tests of the loaders and parsers (label "sanitize", less the long
#      whole-machine runs in tools/sanitizer-stage-skips.txt), then a smoke run
#      of the fuzz programs within a total budget of FUZZ_BUDGET_SECONDS CPU-seconds
#      (default 300, shared evenly among them, seeding included); FUZZ_SECONDS, when
#      set, gives each program that many seconds instead. Long campaigns are run by
#      hand: tools/fuzz.sh build/sanitize SECONDS.
# tools/build-cost.sh build/release build/sanitize shows where the build time went.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/check-root.sh
bash tools/check-layers.sh
bash tools/check-diagnostics.sh
bash tools/install-deps.sh

export CCACHE_BASEDIR="$PWD"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
jobs=$(nproc)

# Window tests need a display: without one, run the tests under a virtual X server.
run_ctest() {
  if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
    xvfb-run -a -s "-screen 0 1280x1024x24" ctest "$@"
  else
    ctest "$@"
  fi
}

# Benchmarks are built by the run command and by hand, not for the tests.
# Each test program's tests run in a few processes (shards) rather than one a test.
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTILE_BENCH=OFF -DVANTILE_TEST_SHARDS=ON
cmake --build build/release -j "$jobs"
bash tools/check-layers.sh build/release  # and no target links one above it
bash tools/check-test-tmp.sh build/release --empty
run_ctest --test-dir build/release -LE long --output-on-failure -j "$jobs" --timeout 600
run_ctest --test-dir build/release -L long --output-on-failure -j "$jobs" --timeout 3000
bash tools/check-test-tmp.sh build/release  # no test leaves anything in its temporary folder

# One clang build with AddressSanitizer, UndefinedBehaviorSanitizer and libFuzzer's
# coverage serves both the loader and parser tests and the fuzz programs.
cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTILE_SANITIZE=ON -DVANTILE_FUZZ=ON \
  -DVANTILE_BENCH=OFF -DVANTILE_APP=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVANTILE_TEST_SHARDS=ON -DVANTILE_TEST_SKIPS_FILE="$PWD/tools/sanitizer-stage-skips.txt" -DVANTILE_LIBRARY_UNITY=4
cmake --build build/sanitize -j "$jobs" --target vantile_sanitize_tests vantile_fuzzers
bash tools/check-test-tmp.sh build/sanitize --empty
ctest --test-dir build/sanitize -L sanitize -LE long --output-on-failure -j "$jobs" --timeout 900
bash tools/check-test-tmp.sh build/sanitize
FUZZ_BUDGET_SECONDS="${FUZZ_BUDGET_SECONDS:-300}" bash tools/fuzz.sh build/sanitize ${FUZZ_SECONDS:+"$FUZZ_SECONDS"}
echo "all test stages passed"
