#!/usr/bin/env bash
# Frame-by-frame equality of two Virtual Boy cores: records picture, sound, both eyes'
# shown pictures, video memory, work RAM and the clock per frame with vb_frame_trace over
# the demo, the test cartridge, the drawing-heavy scene and five random scenes (two of
# the runs in the side-by-side and red-cyan pictures). With an empty or missing
# REFERENCE_DIR it records there (run it on the old build first); otherwise it compares
# and fails at the first differing frame.
# Usage: bench/vb-equality.sh BUILD_DIR REFERENCE_DIR [FRAMES]   (default 400)
set -euo pipefail
# shellcheck source=bench/equality-runs.sh
source "$(dirname "$0")/equality-runs.sh"
build=$1 ref=$2 frames=${3:-400}
tracer="$build/bench/vb_frame_trace"
equality_begin "$ref" 4
runs=("demo rom $build/games/vantile-demo.vb" "cart cart" "scene scene" "random-1 random 1" "random-2 random 2"
      "random-3 random 3" "random-4 random 4" "side:scene scene" "glasses:random-5 random 5")
for entry in "${runs[@]}"; do
  read -r label kind rom <<< "$entry"
  display=
  [[ $label == *:* ]] && display=${label%%:*} label=${label#*:}-$display
  # Each run started in the background keeps the display it was started with.
  export VB_TRACE_DISPLAY=$display
  # shellcheck disable=SC2086
  equality_run "$label" "$ref/$label.trace" "$tracer" "$kind" "$frames" $rom
done
equality_end "recorded ${#runs[@]} runs of $frames frames in $ref"
