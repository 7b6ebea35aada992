#!/usr/bin/env bash
# Frame-by-frame equality of two CD-i cores: records picture, sound, both RAM banks, the
# timekeeper's memory and the clock per frame with cdi_frame_trace over the demo disc
# (pad and touches changing) and the full-motion disc through the cartridge, both on the
# stand-in system ROM. With an empty or missing REFERENCE_DIR it records there (run it on
# the old build first); otherwise it compares and fails at the first differing frame.
# Usage: bench/cdi-equality.sh BUILD_DIR REFERENCE_DIR [FRAMES]   (default 3000)
set -euo pipefail
# shellcheck source=bench/equality-runs.sh
source "$(dirname "$0")/equality-runs.sh"
build=$1 ref=$2 frames=${3:-3000}
tracer="$build/bench/cdi_frame_trace"
firmware="$build/firmware/cdi"
equality_begin "$ref" 4
runs=("demo demo:$build/games/vantile-demo-cdi.cue" "fmv fmv:$build/systems/cdi/fmv/vantile-fmv-cdi.cue")
for entry in "${runs[@]}"; do
  read -r label run <<< "$entry"
  equality_run "$label" "$ref/$label.trace" "$tracer" "$frames" "$firmware" "$run"
done
equality_end "recorded ${#runs[@]} runs of $frames frames in $ref"
