#!/usr/bin/env bash
# Frame-by-frame equality of two X68000 cores: records picture, sound, main memory, text
# and graphic memory and the 68000's cycle count per frame with x68k_frame_trace over the
# demo disk, every program of the stand-in IPL (chosen by its SRAM word; the picture in
# all three modes) and six runs writing the video's registers and memories at random.
# With an empty or missing REFERENCE_DIR it records there (run it on the old build
# first); otherwise it compares and fails at the first differing frame.
# Usage: bench/x68k-equality.sh BUILD_DIR REFERENCE_DIR [FRAMES]   (default 3000)
set -euo pipefail
build=$1 ref=$2 frames=${3:-3000}
tracer="$build/bench/x68k_frame_trace"
firmware="$build/bios/x68000"
record=false
[ -d "$ref" ] && [ -n "$(ls -A "$ref")" ] || record=true
mkdir -p "$ref"
runs=("demo demo:$build/games/vantile-demo.xdf")
for run in program:1:0 program:2:0 program:2:1 program:2:2 program:5:0 program:6:0 program:7:0 \
           stress:1:0 stress:2:1 stress:3:2 stress:4:0 stress:5:1 stress:6:2; do
  runs+=("${run//:/-} $run")
done
status=0
for entry in "${runs[@]}"; do
  read -r label run <<< "$entry"
  out="$ref/$label.trace"
  if $record; then
    "$tracer" "$frames" "$firmware" "$run" > "$out" &
  else
    (if cmp -s <("$tracer" "$frames" "$firmware" "$run") "$out"; then echo "same: $label"
     else echo "DIFFERENT: $label"; diff <("$tracer" "$frames" "$firmware" "$run") "$out" | head -4; exit 1; fi) &
  fi
  # At most four at a time: the machine is shared.
  while [ "$(jobs -rp | wc -l)" -ge 4 ]; do wait -n || status=1; done
done
while [ "$(jobs -rp | wc -l)" -gt 0 ]; do wait -n || status=1; done
$record && echo "recorded ${#runs[@]} runs of $frames frames in $ref"
exit $status
