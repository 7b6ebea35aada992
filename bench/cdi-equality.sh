#!/usr/bin/env bash
# Frame-by-frame equality of two CD-i cores: records picture, sound, both RAM banks, the
# timekeeper's memory and the clock per frame with cdi_frame_trace over the demo disc
# (pad and touches changing) and the full-motion disc through the cartridge, both on the
# stand-in system ROM. With an empty or missing REFERENCE_DIR it records there (run it on
# the old build first); otherwise it compares and fails at the first differing frame.
# Usage: bench/cdi-equality.sh BUILD_DIR REFERENCE_DIR [FRAMES]   (default 3000)
set -euo pipefail
build=$1 ref=$2 frames=${3:-3000}
tracer="$build/bench/cdi_frame_trace"
firmware="$build/firmware/cdi"
record=false
[ -d "$ref" ] && [ -n "$(ls -A "$ref")" ] || record=true
mkdir -p "$ref"
runs=("demo demo:$build/games/vantile-demo-cdi.cue" "fmv fmv:$build/systems/cdi/fmv/vantile-fmv-cdi.cue")
status=0
for entry in "${runs[@]}"; do
  read -r label run <<< "$entry"
  out="$ref/$label.trace"
  if $record; then
    "$tracer" "$frames" "$firmware" "$run" > "$out" &
  else
    (if cmp -s <("$tracer" "$frames" "$firmware" "$run") "$out"; then echo "same: $label"
     else echo "DIFFERENT: $label"; diff <("$tracer" "$frames" "$firmware" "$run") "$out" | head -4; exit 1; fi) &
  fi
done
while [ "$(jobs -rp | wc -l)" -gt 0 ]; do wait -n || status=1; done
$record && echo "recorded ${#runs[@]} runs of $frames frames in $ref"
exit $status
