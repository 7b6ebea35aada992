#!/usr/bin/env bash
# Frame-by-frame equality of two System 22 builds: records the picture and priority map
# after each screen update with namco22_frame_trace over the bench's busy scene (moving,
# on System 22 and Super System 22, through the AVX2 and the SSE2 code) and random
# scenes (quads of every size, depth, mode and colour, sprites, fog; a tenth of the
# frames, each is a new scene), and main RAM, shared RAM, picture, sound and the 68020's
# cycle count per frame of the synthetic ridgerac board. With an empty or missing
# REFERENCE_DIR it records there (run it on the old build first); otherwise it compares
# and fails at the first differing frame.
# Usage: bench/namco22-equality.sh BUILD_DIR REFERENCE_DIR [FRAMES]   (default 3000)
set -euo pipefail
# shellcheck source=bench/equality-runs.sh
source "$(dirname "$0")/equality-runs.sh"
build=$1 ref=$2 frames=${3:-3000}
tracer="$build/bench/namco22_frame_trace"
equality_begin "$ref" 4
few=$(( (frames + 9) / 10 ))
runs=("board-ridgerac board:ridgerac $frames")
for kind in super system22; do
  for path in avx2 plain; do runs+=("busy-$kind-$path busy:$kind:$path $frames"); done
  for run in avx2:1 avx2:2 avx2:3 plain:4; do runs+=("stress-$kind-${run//:/-} stress:$kind:$run $few"); done
done
for entry in "${runs[@]}"; do
  read -r label run n <<< "$entry"
  equality_run "$label" "$ref/$label.trace" "$tracer" "$n" "$run"
done
equality_end "recorded ${#runs[@]} runs in $ref"
