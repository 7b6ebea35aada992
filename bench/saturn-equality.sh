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
# shellcheck source=bench/equality-runs.sh
source "$(dirname "$0")/equality-runs.sh"
build=$1 ref=$2 frames=${3:-1000}
equality_begin "$ref" 4
runs=("saturn-ntsc $build/bench/saturn_frame_trace $frames" "saturn-pal $build/bench/saturn_frame_trace $frames pal")
mars="$build/systems/megadrive/32x/programs/mars.32x"
[ -x "$build/bench/mars_frame_trace" ] && [ -f "$mars" ] && runs+=("mars32x $build/bench/mars_frame_trace $frames $mars")
[ -x "$build/bench/stv_frame_trace" ] && runs+=("stv $build/bench/stv_frame_trace $frames")
for entry in "${runs[@]}"; do
  read -r label command <<< "$entry"
  # shellcheck disable=SC2086
  equality_run "$label" "$ref/$label.trace" $command
done
equality_end "recorded ${#runs[@]} runs of $frames frames in $ref"
