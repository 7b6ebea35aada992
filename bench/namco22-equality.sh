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
build=$1 ref=$2 frames=${3:-3000}
tracer="$build/bench/namco22_frame_trace"
record=false
[ -d "$ref" ] && [ -n "$(ls -A "$ref")" ] || record=true
mkdir -p "$ref"
few=$(( (frames + 9) / 10 ))
runs=("board-ridgerac board:ridgerac $frames")
for kind in super system22; do
  for path in avx2 plain; do runs+=("busy-$kind-$path busy:$kind:$path $frames"); done
  for run in avx2:1 avx2:2 avx2:3 plain:4; do runs+=("stress-$kind-${run//:/-} stress:$kind:$run $few"); done
done
status=0
for entry in "${runs[@]}"; do
  read -r label run n <<< "$entry"
  out="$ref/$label.trace"
  if $record; then
    "$tracer" "$n" "$run" > "$out" &
  else
    (if cmp -s <("$tracer" "$n" "$run") "$out"; then echo "same: $label"
     else echo "DIFFERENT: $label"; diff <("$tracer" "$n" "$run") "$out" | head -4; exit 1; fi) &
  fi
  # At most four at a time: the machine is shared.
  while [ "$(jobs -rp | wc -l)" -ge 4 ]; do wait -n || status=1; done
done
while [ "$(jobs -rp | wc -l)" -gt 0 ]; do wait -n || status=1; done
$record && echo "recorded ${#runs[@]} runs in $ref"
exit $status
