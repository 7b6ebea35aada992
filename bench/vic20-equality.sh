#!/usr/bin/env bash
# Frame-by-frame equality of two VIC-20 builds: records picture, sound, RAM and the clock
# per frame with vic20_frame_trace over the demo on PAL and NTSC and over the demo loaded
# from tape (at real speed and fast-forwarded). With an empty or missing REFERENCE_DIR it
# records there (run it on the old build first); otherwise it compares and fails at the
# first differing frame.
# Usage: bench/vic20-equality.sh BUILD_DIR REFERENCE_DIR [FRAMES]   (default 3000)
set -euo pipefail
# shellcheck source=bench/equality-runs.sh
source "$(dirname "$0")/equality-runs.sh"
build=$1 ref=$2 frames=${3:-3000}
tracer="$build/bench/vic20_frame_trace"
firmware="$build/firmware/vic20"
demo="$build/games/vantile-demo-vic20.prg"
equality_begin "$ref" 3
# shellcheck disable=SC2317  # called through equality_run
run() {
  case $1 in
    pal) "$tracer" "$demo" "vantile-demo-vic20.prg" "$frames" "$firmware" ;;
    ntsc) "$tracer" "$demo" "vantile-demo-vic20 (USA).prg" "$frames" "$firmware" ;;
    tape) "$tracer" "$demo" "demo.tap" "$frames" "$firmware" tape ;;
    fasttape) "$tracer" "$demo" "demo (USA).tap" "$frames" "$firmware" fasttape ;;
  esac
}
for label in pal ntsc tape fasttape; do
  equality_run "$label" "$ref/$label.trace" run "$label"
done
equality_end "recorded runs of $frames frames in $ref"
