#!/usr/bin/env bash
# Frame-by-frame equality of two Virtual Boy cores: records picture, sound, both eyes'
# shown pictures, video memory, work RAM and the clock per frame with vb_frame_trace over
# the demo, the test cartridge, the drawing-heavy scene and five random scenes (two of
# the runs in the side-by-side and red-cyan pictures). With an empty or missing
# REFERENCE_DIR it records there (run it on the old build first); otherwise it compares
# and fails at the first differing frame.
# Usage: bench/vb-equality.sh BUILD_DIR REFERENCE_DIR [FRAMES]   (default 400)
set -euo pipefail
build=$1 ref=$2 frames=${3:-400}
tracer="$build/bench/vb_frame_trace"
record=false
[ -d "$ref" ] && [ -n "$(ls -A "$ref")" ] || record=true
mkdir -p "$ref"
runs=("demo rom $build/games/vantile-demo.vb" "cart cart" "scene scene" "random-1 random 1" "random-2 random 2"
      "random-3 random 3" "random-4 random 4" "side:scene scene" "glasses:random-5 random 5")
status=0
for entry in "${runs[@]}"; do
  read -r label kind rom <<< "$entry"
  display=
  [[ $label == *:* ]] && display=${label%%:*} label=${label#*:}-$display
  out="$ref/$label.trace"
  if $record; then
    VB_TRACE_DISPLAY=$display "$tracer" "$kind" "$frames" $rom > "$out" &
  else
    (export VB_TRACE_DISPLAY=$display
     if cmp -s <("$tracer" "$kind" "$frames" $rom) "$out"; then echo "same: $label"
     else echo "DIFFERENT: $label"; diff <("$tracer" "$kind" "$frames" $rom) "$out" | head -4; exit 1; fi) &
  fi
  # At most four at a time: the machine is shared.
  while [ "$(jobs -rp | wc -l)" -ge 4 ]; do wait -n || status=1; done
done
while [ "$(jobs -rp | wc -l)" -gt 0 ]; do wait -n || status=1; done
$record && echo "recorded ${#runs[@]} runs of $frames frames in $ref"
exit $status
