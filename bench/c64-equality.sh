#!/usr/bin/env bash
# Frame-by-frame equality of two C64 builds: records picture, sound, RAM and the clock per
# frame with c64_frame_trace over the demo on PAL and NTSC. With an
# empty or missing REFERENCE_DIR it records there (run it on the old build first);
# otherwise it compares and fails at the first differing frame.
# Usage: bench/c64-equality.sh BUILD_DIR REFERENCE_DIR [FRAMES]   (default 600)
set -euo pipefail
# shellcheck source=bench/equality-runs.sh
source "$(dirname "$0")/equality-runs.sh"
build=$1 ref=$2 frames=${3:-600}
tracer="$build/bench/c64_frame_trace"
firmware="$build/firmware/c64"
equality_begin "$ref" 3
# shellcheck disable=SC2317  # called through equality_run
run() {
  case $1 in
    pal) "$tracer" "$build/games/vantile-demo.prg" "vantile-demo.prg" "$frames" "$firmware" ;;
    ntsc) "$tracer" "$build/games/vantile-demo.prg" "vantile-demo (USA).prg" "$frames" "$firmware" ;;
  esac
}
for label in pal ntsc; do
  equality_run "$label" "$ref/$label.trace" run "$label"
done
equality_end "recorded runs of $frames frames in $ref"
