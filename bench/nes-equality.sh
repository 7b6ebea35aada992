#!/usr/bin/env bash
# Frame-by-frame equality of two NES cores: records picture, sound, work RAM and the cycle
# count per frame with nes_frame_trace over the demo and, where the shared folder is beside
# the checkout, every public NES test program. With an empty or missing REFERENCE_DIR it
# records there (run it on the old build first); otherwise it compares and fails at the
# first differing frame of each run.
# Usage: bench/nes-equality.sh BUILD_DIR REFERENCE_DIR [FRAMES [SUITE_FRAMES]]
#        (defaults 3000 and 600)
set -euo pipefail
# shellcheck source=bench/equality-runs.sh
source "$(dirname "$0")/equality-runs.sh"
build=$1 ref=$2 frames=${3:-3000} suiteFrames=${4:-600}
tracer="$build/bench/nes_frame_trace"
shared=${VANTILE_SHARED_DIR:-$(cd "$(dirname "$0")/../.." && pwd)/shared}
equality_begin "$ref" 4
runs=("demo $frames $build/games/vantile-demo.nes")
if [ -d "$shared/testroms/nes" ]; then
  while IFS= read -r program; do
    label=$(realpath --relative-to="$shared/testroms/nes" "$program" | tr '/' '_')
    runs+=("${label%.nes} $suiteFrames $program")
  done < <(find "$shared/testroms/nes" -name '*.nes' | sort)
else
  echo "skipping the test programs: $shared/testroms/nes is absent"
fi
for entry in "${runs[@]}"; do
  read -r label count rom <<< "$entry"
  equality_run "$label" "$ref/$label.trace" "$tracer" "$count" "$rom"
done
equality_end "recorded ${#runs[@]} runs in $ref"
