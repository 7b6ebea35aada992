#!/usr/bin/env bash
# Frame-by-frame equality of two Odyssey 2 builds: records picture, sound, RAM and the
# cycle count per frame with odyssey2_frame_trace over the demo cartridge, at rest and
# with the joystick held in turn and states loaded back. With an empty or missing
# REFERENCE_DIR it records there (run it on the old build first); otherwise it compares
# and fails at the first differing frame.
# Usage: bench/odyssey2-equality.sh BUILD_DIR REFERENCE_DIR [FRAMES]   (default 3000)
set -euo pipefail
# shellcheck source=bench/equality-runs.sh
source "$(dirname "$0")/equality-runs.sh"
build=$1 ref=$2 frames=${3:-3000}
tracer="$build/bench/odyssey2_frame_trace"
bios="$build/games/odyssey2-bios"
demo="$build/games/vantile-demo.bin"
equality_begin "$ref" 2
equality_run demo "$ref/demo.trace" "$tracer" "$frames" "$bios" "$demo" rest
equality_run demo-stick "$ref/demo-stick.trace" "$tracer" "$frames" "$bios" "$demo" stick
equality_end "recorded 2 runs of $frames frames in $ref"
