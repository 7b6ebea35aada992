#!/usr/bin/env bash
# Frame-by-frame equality of two Color Computer builds: records picture, sound, RAM,
# registers and the cycle count per frame with coco_frame_trace over the project's own
# programs (the demo cartridge on both machines with the pad pressed, a tape loaded and
# started, the assembler's check from tape, a disk program writing, formatting and
# verifying through Disk BASIC, and the demo drawn in every video mode). With an empty or
# missing REFERENCE_DIR it records there (run it on the old build first); otherwise it
# compares and fails at the first differing frame.
# Usage: bench/coco-equality.sh BUILD_DIR REFERENCE_DIR [FRAMES]   (default 1500)
set -euo pipefail
# shellcheck source=bench/equality-runs.sh
source "$(dirname "$0")/equality-runs.sh"
build=$1 ref=$2 frames=${3:-1500}
tracer="$build/bench/coco_frame_trace"
equality_begin "$ref" 4
runs=(demo dragon-demo tape cputest disk modes)
for run in "${runs[@]}"; do
  equality_run "$run" "$ref/$run.trace" "$tracer" "$frames" "$run"
done
equality_end "recorded ${#runs[@]} runs of $frames frames in $ref"
