#!/usr/bin/env bash
# Frame-by-frame equality of two Game Boy Advance cores: records picture, sound, EWRAM,
# IWRAM, the cycle count and now and then the saved state per frame with gba_frame_trace
# over the demo, every test program built with the tests and, where the shared folder is
# beside the checkout, every program of the public timing suite. With an empty or missing
# REFERENCE_DIR it records there (run it on the old build first); otherwise it compares and
# fails at the first differing frame.
# Usage: bench/gba-equality.sh BUILD_DIR REFERENCE_DIR [FRAMES [SUITE_FRAMES]]
#        (defaults 3000 and 300)
set -euo pipefail
# shellcheck source=bench/equality-runs.sh
source "$(dirname "$0")/equality-runs.sh"
build=$1 ref=$2 frames=${3:-3000} suiteFrames=${4:-300}
tracer="$build/bench/gba_frame_trace"
shared=${VANTILE_SHARED_DIR:-$(cd "$(dirname "$0")/../.." && pwd)/shared}
equality_begin "$ref" 4
runs=("demo $frames $build/games/vantile-demo.gba")
for program in "$build"/systems/gba/gbaprog/*.gba; do
  [ -e "$program" ] || continue  # test programs are built with the tests
  runs+=("$(basename "$program" .gba) $frames $program")
done
if [ -d "$shared/testroms/gba/timing-suite" ]; then
  while IFS= read -r program; do
    label=$(realpath --relative-to="$shared/testroms/gba" "$program" | tr '/' '_')
    runs+=("${label%.gba} $suiteFrames $program")
  done < <(find "$shared/testroms/gba/timing-suite" "$shared/testroms/gba/timing-suite-early" -name '*.gba' 2> /dev/null | sort)
else
  echo "skipping the timing suite: $shared/testroms/gba/timing-suite is absent"
fi
for entry in "${runs[@]}"; do
  read -r label count rom <<< "$entry"
  equality_run "$label" "$ref/$label.trace" "$tracer" "$count" "$rom"
done
equality_end "recorded ${#runs[@]} runs in $ref"
