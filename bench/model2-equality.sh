#!/usr/bin/env bash
# Frame-by-frame equality of two Model 2 builds: records picture, work and backup RAM,
# sound and the board's clock per frame with model2_frame_trace over the bench's
# synthetic sets (2B with the SHARC busy, the 2A picture scene, the first board with
# each I/O board), and the SHARC alone on the geometry program through each of its paths
# (generated code, the runner's own passes, the plain interpreter) in slices of 64 (the
# bench's), 1, 7, 333 and 20000 cycles, fed plain and special values (output words,
# both memory blocks, registers, cycles). With an empty or missing REFERENCE_DIR it
# records there (run it on the old build first); otherwise it compares and fails at
# the first differing frame.
# Usage: bench/model2-equality.sh BUILD_DIR REFERENCE_DIR [FRAMES]   (default 3000)
set -euo pipefail
# shellcheck source=bench/equality-runs.sh
source "$(dirname "$0")/equality-runs.sh"
build=$1 ref=$2 frames=${3:-3000}
tracer="$build/bench/model2_frame_trace"
equality_begin "$ref" 4
runs=()
for board in 2b 2a-picture first-io first-gun; do runs+=("board-$board board:$board $frames"); done
for run in g:64:1 g:64:2 w:64:3 r:64:4 g:1:5 w:1:6 g:7:7 r:7:8 g:333:9 w:333:10 g:20000:11 r:20000:12; do
  n=$frames
  # A slice of one cycle is slow: a tenth of the frames.
  case $run in *:1:*) n=$(( (frames + 9) / 10 ));; esac
  runs+=("sharc-${run//:/-} sharc:$run $n")
done
for entry in "${runs[@]}"; do
  read -r label run n <<< "$entry"
  equality_run "$label" "$ref/$label.trace" "$tracer" "$n" "$run"
done
equality_end "recorded ${#runs[@]} runs in $ref"
