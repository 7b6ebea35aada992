#!/usr/bin/env bash
# Frame-by-frame equality of two X68000 cores: records picture, sound, main memory, text
# and graphic memory and the 68000's cycle count per frame with x68k_frame_trace over the
# demo disk, every program of the stand-in IPL (chosen by its SRAM word; the picture in
# all three modes) and six runs writing the video's registers and memories at random.
# With an empty or missing REFERENCE_DIR it records there (run it on the old build
# first); otherwise it compares and fails at the first differing frame.
# Usage: bench/x68k-equality.sh BUILD_DIR REFERENCE_DIR [FRAMES]   (default 3000)
set -euo pipefail
# shellcheck source=bench/equality-runs.sh
source "$(dirname "$0")/equality-runs.sh"
build=$1 ref=$2 frames=${3:-3000}
tracer="$build/bench/x68k_frame_trace"
firmware="$build/bios/x68000"
equality_begin "$ref" 4
runs=("demo demo:$build/games/vantile-demo.xdf")
for run in program:1:0 program:2:0 program:2:1 program:2:2 program:5:0 program:6:0 program:7:0 \
           stress:1:0 stress:2:1 stress:3:2 stress:4:0 stress:5:1 stress:6:2; do
  runs+=("${run//:/-} $run")
done
for entry in "${runs[@]}"; do
  read -r label run <<< "$entry"
  equality_run "$label" "$ref/$label.trace" "$tracer" "$frames" "$firmware" "$run"
done
equality_end "recorded ${#runs[@]} runs of $frames frames in $ref"
