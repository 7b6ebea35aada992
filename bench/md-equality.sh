#!/usr/bin/env bash
# Frame-by-frame equality of two Mega Drive cores: records picture, sound, work RAM,
# Z80 RAM and the 68000's cycle count per frame with md_frame_trace over the demo and
# every test program, and with mars_frame_trace (SDRAM and both SH-2s' cycles as well)
# over the 32X test cartridge when both are built. With an empty or missing
# REFERENCE_DIR it records there (run it on the old build first); otherwise it compares
# and fails at the first differing frame.
# Usage: bench/md-equality.sh BUILD_DIR REFERENCE_DIR [FRAMES]   (default 3000)
set -euo pipefail
# shellcheck source=bench/equality-runs.sh
source "$(dirname "$0")/equality-runs.sh"
build=$1 ref=$2 frames=${3:-3000}
tracer="$build/bench/md_frame_trace"
equality_begin "$ref" 4
runs=("demo $build/games/vantile-demo.md")
for program in "$build"/systems/megadrive/programs/*.md; do
  [ -e "$program" ] || continue  # test programs are built with the tests
  runs+=("$(basename "$program" .md) $program")
done
# The 32X test cartridge, both SH-2s busy, through its own recorder.
mars="$build/systems/megadrive/32x/programs/mars.32x"
[ -x "$build/bench/mars_frame_trace" ] && [ -f "$mars" ] && runs+=("mars32x $mars $build/bench/mars_frame_trace")
for entry in "${runs[@]}"; do
  read -r label rom run <<< "$entry"
  run=${run:-$tracer}
  equality_run "$label" "$ref/$label.trace" "$run" "$frames" "$rom"
done
equality_end "recorded ${#runs[@]} runs of $frames frames in $ref"
