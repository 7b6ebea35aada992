#!/usr/bin/env bash
# Frame-by-frame equality of two Archimedes cores: records picture, sound, RAM, the whole
# saved machine, the ARM2's instruction count and the cycle count per frame with
# archimedes_frame_trace over the demo disc on the stand-in RISC OS and four runs writing
# the video, memory, I/O and floppy controllers' registers at random in the middle of
# frames. With an empty or missing REFERENCE_DIR it records there (run it on the old
# build first); otherwise it compares and fails at the first differing frame.
# Usage: bench/archimedes-equality.sh BUILD_DIR REFERENCE_DIR [FRAMES]   (default 3000)
set -euo pipefail
# shellcheck source=bench/equality-runs.sh
source "$(dirname "$0")/equality-runs.sh"
build=$1 ref=$2 frames=${3:-3000}
tracer="$build/bench/archimedes_frame_trace"
firmware="$build/firmware/archimedes"
disc="$build/games/vantile-demo-archimedes.adf"
equality_begin "$ref" 4
runs=(demo stress:1 stress:2 stress:3 stress:4)
for run in "${runs[@]}"; do
  label=${run//:/-}
  equality_run "$label" "$ref/$label.trace" "$tracer" "$frames" "$firmware" "$disc" "$run"
done
equality_end "recorded ${#runs[@]} runs of $frames frames in $ref"
