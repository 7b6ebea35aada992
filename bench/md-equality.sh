#!/usr/bin/env bash
# Frame-by-frame equality of two Mega Drive cores: records picture, sound, work RAM,
# Z80 RAM and the 68000's cycle count per frame with md_frame_trace over the demo and
# every test program, and with mars_frame_trace (SDRAM and both SH-2s' cycles as well)
# over the 32X test cartridge when both are built. With an empty or missing
# REFERENCE_DIR it records there (run it on the old build first); otherwise it compares
# and fails at the first differing frame.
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
# The 32X test cartridge, both SH-2s busy, through its own recorder.
mars="$build/systems/megadrive/32x/programs/mars.32x"
[ -x "$build/bench/mars_frame_trace" ] && [ -f "$mars" ] && runs+=("mars32x $mars $build/bench/mars_frame_trace")
status=0
for entry in "${runs[@]}"; do
  read -r label rom run <<< "$entry"
  run=${run:-$tracer}
  out="$ref/$label.trace"
  if $record; then
    "$run" "$frames" "$rom" > "$out" &
  else
    (if cmp -s <("$run" "$frames" "$rom") "$out"; then echo "same: $label"
     else echo "DIFFERENT: $label"; diff <("$run" "$frames" "$rom") "$out" | head -4; exit 1; fi) &
  fi
  # At most four at a time: the machine is shared.
  while [ "$(jobs -rp | wc -l)" -ge 4 ]; do wait -n || status=1; done
done
while [ "$(jobs -rp | wc -l)" -gt 0 ]; do wait -n || status=1; done
$record && echo "recorded ${#runs[@]} runs of $frames frames in $ref"
exit $status
