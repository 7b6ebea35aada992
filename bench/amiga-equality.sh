#!/usr/bin/env bash
# Frame-by-frame equality of two Amiga chip sets: records picture, sound, chip and slow
# memory, the processor's clock count and the colour-clock count per frame with
# amiga_frame_trace over every display scene of the test Kickstart (A500, A600, A1200,
# PAL and NTSC) and the demo disk booted on the A500 and the A1200. With an empty or
# missing REFERENCE_DIR it records there (run it on the old build first); otherwise it
# compares and fails at the first differing frame.
# Usage: bench/amiga-equality.sh BUILD_DIR REFERENCE_DIR [FRAMES]   (default 3000)
set -euo pipefail
# shellcheck source=bench/equality-runs.sh
source "$(dirname "$0")/equality-runs.sh"
# The test Kickstart reads the battery clock into chip memory: pin it.
export AMIGA_FIXED_TIME=1700000000
build=$1 ref=$2 frames=${3:-3000}
tracer="$build/bench/amiga_frame_trace"
kick="$build/systems/amiga/kickstart/testkick.rom"
kick020="$build/systems/amiga/kickstart/testkick020.rom"
demo="$build/games/vantile-demo.adf"
equality_begin "$ref" 3
runs=()
for scene in 0 1 2 3 4 5; do
  runs+=("a500-$scene scene a500 $scene $kick" "a600-$scene scene a600 $scene $kick")
done
runs+=("a500-1-ntsc scene a500 1 $kick ntsc" "a500-3-ntsc scene a500 3 $kick ntsc")
for scene in 0 1 3 6; do runs+=("a1200-$scene scene a1200 $scene $kick020"); done
runs+=("a1200-6-ntsc scene a1200 6 $kick020 ntsc")
# Playfield delays changed every frame.
for scene in 1 3 4 5; do runs+=("a500-$scene-scroll scene a500 $scene $kick scroll"); done
for scene in 1 6; do runs+=("a1200-$scene-scroll scene a1200 $scene $kick020 scroll"); done
runs+=("demo-a500 disk amiga $kick $demo" "demo-a1200 disk amiga1200 $kick020 $demo")
for entry in "${runs[@]}"; do
  read -r label args <<< "$entry"
  # shellcheck disable=SC2086
  equality_run "$label" "$ref/$label.trace" "$tracer" "$frames" $args
done
equality_end "recorded ${#runs[@]} runs of $frames frames in $ref"
