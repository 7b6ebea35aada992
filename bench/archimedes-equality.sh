#!/usr/bin/env bash
# Frame-by-frame equality of two Archimedes cores: records picture, sound, RAM, the whole
# saved machine, the ARM2's instruction count and the cycle count per frame with
# archimedes_frame_trace over the demo disc on the stand-in RISC OS and four runs writing
# the video, memory, I/O and floppy controllers' registers at random in the middle of
# frames. With an empty or missing REFERENCE_DIR it records there (run it on the old
# build first); otherwise it compares and fails at the first differing frame.
# Usage: bench/archimedes-equality.sh BUILD_DIR REFERENCE_DIR [FRAMES]   (default 3000)
set -euo pipefail
build=$1 ref=$2 frames=${3:-3000}
tracer="$build/bench/archimedes_frame_trace"
firmware="$build/firmware/archimedes"
disc="$build/games/vantile-demo-archimedes.adf"
record=false
[ -d "$ref" ] && [ -n "$(ls -A "$ref")" ] || record=true
mkdir -p "$ref"
runs=(demo stress:1 stress:2 stress:3 stress:4)
status=0
for run in "${runs[@]}"; do
  label=${run//:/-}
  out="$ref/$label.trace"
  if $record; then
    "$tracer" "$frames" "$firmware" "$disc" "$run" > "$out" &
  else
    (if cmp -s <("$tracer" "$frames" "$firmware" "$disc" "$run") "$out"; then echo "same: $label"
     else echo "DIFFERENT: $label"; diff <("$tracer" "$frames" "$firmware" "$disc" "$run") "$out" | head -4; exit 1; fi) &
  fi
  # At most four at a time: the machine is shared.
  while [ "$(jobs -rp | wc -l)" -ge 4 ]; do wait -n || status=1; done
done
while [ "$(jobs -rp | wc -l)" -gt 0 ]; do wait -n || status=1; done
$record && echo "recorded ${#runs[@]} runs of $frames frames in $ref"
exit $status
