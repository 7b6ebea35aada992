#!/usr/bin/env bash
# Frame-by-frame equality of two Mega Drive cores: records picture, sound, work RAM,
# Z80 RAM and the 68000's cycle count per frame with md_frame_trace over the demo and
# every test program. With an empty or missing REFERENCE_DIR it records there (run it
# on the old build first); otherwise it compares and fails at the first differing frame.
# Usage: bench/md-equality.sh BUILD_DIR REFERENCE_DIR [FRAMES]   (default 3000)
set -euo pipefail
build=$1 ref=$2 frames=${3:-3000}
tracer="$build/bench/md_frame_trace"
record=false
[ -d "$ref" ] && [ -n "$(ls -A "$ref")" ] || record=true
mkdir -p "$ref"
runs=("demo $build/games/vantile-demo.md")
for program in "$build"/systems/megadrive/programs/*.md; do
  runs+=("$(basename "$program" .md) $program")
done
status=0
for entry in "${runs[@]}"; do
  read -r label rom <<< "$entry"
  out="$ref/$label.trace"
  if $record; then
    "$tracer" "$frames" "$rom" > "$out" &
  else
    (if cmp -s <("$tracer" "$frames" "$rom") "$out"; then echo "same: $label"
     else echo "DIFFERENT: $label"; diff <("$tracer" "$frames" "$rom") "$out" | head -4; exit 1; fi) &
  fi
  # At most four at a time: the machine is shared.
  while [ "$(jobs -rp | wc -l)" -ge 4 ]; do wait -n || status=1; done
done
while [ "$(jobs -rp | wc -l)" -gt 0 ]; do wait -n || status=1; done
$record && echo "recorded ${#runs[@]} runs of $frames frames in $ref"
exit $status
