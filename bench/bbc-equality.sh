#!/usr/bin/env bash
# Frame-by-frame equality of two BBC Micro builds: records picture, sound, RAM and the
# clock per frame with bbc_frame_trace over the demo disc, the screen-mode runs and two
# runs of bench/bbc-trace/viastress.s (random VIA, latch and sound writes). With
# an empty or missing REFERENCE_DIR it records there (run it on the old build first);
# otherwise it compares and fails at the first differing frame.
# Usage: bench/bbc-equality.sh BUILD_DIR REFERENCE_DIR [FRAMES]   (default 600; 3000 for a speed change)
set -euo pipefail
# shellcheck source=bench/equality-runs.sh
source "$(dirname "$0")/equality-runs.sh"
build=$1 ref=$2 frames=${3:-600}
tracer="$build/bench/bbc_frame_trace"
firmware="$build/firmware/bbcmicro"
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# cl65 leaves its object beside the source: assemble a copy.
cp "$here/bbc-trace/viastress.s" "$work/"
cl65 -t none --start-addr 0x1900 -o "$work/via.bin" "$work/viastress.s"
disc="$build/games/vantile-demo.ssd"
equality_begin "$ref" 3
for label in demo mode0 mode4 mode2flash mode7cursor via0 via7; do
  equality_run "$label" "$ref/$label.trace" "$tracer" "$label" "$frames" "$firmware" "$disc" "$work/via.bin"
done
equality_end "recorded runs of $frames frames in $ref"
