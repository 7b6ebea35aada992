#!/usr/bin/env bash
# Frame-by-frame equality of two Super NES cores: records picture, sound, work RAM,
# sound RAM and both clocks per frame with snes_frame_trace over the demo, every test
# program and the SA-1, Super FX and Cx4 busy cartridges (and the SA-1 and the Super FX
# raising the S-CPU's IRQ while the S-CPU idles). With an empty or missing
# REFERENCE_DIR it records there (run it on the old build first); otherwise it compares
# and fails at the first differing frame.
# Usage: bench/snes-equality.sh BUILD_DIR REFERENCE_DIR [FRAMES]   (default 3000)
set -euo pipefail
# shellcheck source=bench/equality-runs.sh
source "$(dirname "$0")/equality-runs.sh"
build=$1 ref=$2 frames=${3:-3000}
tracer="$build/bench/snes_frame_trace"
equality_begin "$ref" 4
runs=("demo rom $build/games/vantile-demo.sfc")
for program in "$build"/systems/snes/programs/*.sfc; do
  [ -e "$program" ] || continue  # test programs are built with the tests
  runs+=("$(basename "$program" .sfc) rom $program")
done
runs+=("sa1-busy sa1" "sa1-irq sa1-irq" "gsu-busy gsu" "gsu-irq gsu-irq" "cx4-busy cx4")
for entry in "${runs[@]}"; do
  read -r label kind rom <<< "$entry"
  # shellcheck disable=SC2086
  equality_run "$label" "$ref/$label.trace" "$tracer" "$kind" "$frames" $rom
done
equality_end "recorded ${#runs[@]} runs of $frames frames in $ref"
