#!/usr/bin/env bash
# Frame-by-frame equality of two builds of the Game Boy and Game Boy Color cores:
# records picture, sound and the saved state (RAM, video memory, cycle counts) per frame
# with the generic frame tracer (z80vdp_frame_trace runs any core through tools'
# headless runner) over the demo on both systems (on "gb" it runs as the Super Game Boy,
# whose flag it carries, while the setting allows it), at rest and with the pad held in turn
# and states loaded back, and, where the shared folder is beside the checkout, every
# public Game Boy test program on the monochrome model and on the Color. With an empty
# or missing REFERENCE_DIR it records there (run it on the old build first); otherwise
# it compares and fails at the first differing frame of each run.
# Usage: bench/gameboy-equality.sh BUILD_DIR REFERENCE_DIR [FRAMES [SUITE_FRAMES]]
#        (defaults 3000 and 300)
set -euo pipefail
# shellcheck source=bench/equality-runs.sh
source "$(dirname "$0")/equality-runs.sh"
build=$1 ref=$2 frames=${3:-3000} suiteFrames=${4:-300}
tracer="$build/bench/z80vdp_frame_trace"
shared=${VANTILE_SHARED_DIR:-$(cd "$(dirname "$0")/../.." && pwd)/shared}
demo="$build/games/vantile-demo.gb"
equality_begin "$ref" 4
runs=0
for system in gb gbc; do
  for mode in rest stick; do
    equality_run "demo-$system-$mode" "$ref/demo-$system-$mode.trace" "$tracer" "$system" "$demo" "$frames" $mode
    runs=$((runs + 1))
  done
done
if [ -d "$shared/testroms/gb" ]; then
  while IFS= read -r program; do
    label=$(realpath --relative-to="$shared/testroms/gb" "$program" | tr '/ ' '__')
    for system in gb gbc; do
      equality_run "${label%.*}-$system" "$ref/${label%.*}-$system.trace" "$tracer" "$system" "$program" "$suiteFrames" rest
      runs=$((runs + 1))
    done
  done < <(find "$shared/testroms/gb" \( -name '*.gb' -o -name '*.gbc' \) | sort)
else
  echo "skipping the test programs: $shared/testroms/gb is absent"
fi
equality_end "recorded $runs runs in $ref"
