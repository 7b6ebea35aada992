#!/usr/bin/env bash
# Frame-by-frame equality of two SH-2 builds: records the Saturn test disc on the
# stand-in BIOS (NTSC and PAL) with saturn_frame_trace (picture, sound, work RAM, sound
# RAM, the whole saved state, both SH-2s' cycles, program counters and status) and,
# when they are built, the 32X test cartridge with mars_frame_trace (sharing the SH-2)
# and the synthetic ST-V set with stv_frame_trace.
# With an empty or missing REFERENCE_DIR it records there (run it on the old build
# first); otherwise it compares and fails at the first differing frame.
# Usage: bench/saturn-equality.sh BUILD_DIR REFERENCE_DIR [FRAMES]   (default 1000)
set -euo pipefail
build=$1 ref=$2 frames=${3:-1000}
record=false
[ -d "$ref" ] && [ -n "$(ls -A "$ref")" ] || record=true
mkdir -p "$ref"
runs=("saturn-ntsc $build/bench/saturn_frame_trace $frames" "saturn-pal $build/bench/saturn_frame_trace $frames pal")
mars="$build/systems/megadrive/32x/programs/mars.32x"
[ -x "$build/bench/mars_frame_trace" ] && [ -f "$mars" ] && runs+=("mars32x $build/bench/mars_frame_trace $frames $mars")
[ -x "$build/bench/stv_frame_trace" ] && runs+=("stv $build/bench/stv_frame_trace $frames")
status=0
for entry in "${runs[@]}"; do
  read -r label command <<< "$entry"
  out="$ref/$label.trace"
  if $record; then
    $command > "$out" &
  else
    (if cmp -s <($command) "$out"; then echo "same: $label"
     else echo "DIFFERENT: $label"; diff <($command) "$out" | head -4; exit 1; fi) &
  fi
done
while [ "$(jobs -rp | wc -l)" -gt 0 ]; do wait -n || status=1; done
$record && echo "recorded ${#runs[@]} runs of $frames frames in $ref"
exit $status
