#!/usr/bin/env bash
# Frame-by-frame equality of two Plus/4 builds: records picture, sound, RAM, the processor's
# cycles and the TED's beam per frame with plus4_frame_trace over the demo on PAL and NTSC
# (with the joystick pushed) and over the demo loaded from tape. With an empty or missing
# REFERENCE_DIR it records there (run it on the old build first); otherwise it compares
# and fails at the first differing frame.
# Usage: bench/plus4-equality.sh BUILD_DIR REFERENCE_DIR [FRAMES]   (default 3000)
set -euo pipefail
# shellcheck source=bench/equality-runs.sh
source "$(dirname "$0")/equality-runs.sh"
build=$1 ref=$2 frames=${3:-3000}
tracer="$build/bench/plus4_frame_trace"
firmware="$build/firmware/plus4"
demo="$build/games/vantile-demo-plus4.prg"
equality_begin "$ref" 3
# shellcheck disable=SC2317  # called through equality_run
run() {
  case $1 in
    pal) "$tracer" "$demo" "vantile-demo-plus4.prg" "$frames" "$firmware" ;;
    ntsc) "$tracer" "$demo" "vantile-demo-plus4 (USA).prg" "$frames" "$firmware" ;;
    tape) "$tracer" "$demo" "vantile-demo-plus4.tap" "$frames" "$firmware" ;;
    tapentsc) "$tracer" "$demo" "vantile-demo-plus4 (NTSC).tap" "$frames" "$firmware" ;;
  esac
}
for label in pal ntsc tape tapentsc; do
  equality_run "$label" "$ref/$label.trace" run "$label"
done
equality_end "recorded runs of $frames frames in $ref"
