#!/usr/bin/env bash
# Frame-by-frame equality of two Neo Geo Pocket Color cores: records picture, sound, RAM,
# sound RAM, video memory and both processors' clocks per frame with ngp_frame_trace over
# the demo and the demo with random bytes from eight seeds (which run odd code, firmware
# calls, traps and flash commands), a state saved and loaded back and the battery save
# along the way. With an empty or missing REFERENCE_DIR it records there (run it on the
# old build first); otherwise it compares and fails at the first differing frame.
# Usage: bench/ngp-equality.sh BUILD_DIR REFERENCE_DIR [FRAMES]   (default 900)
set -euo pipefail
# shellcheck source=bench/equality-runs.sh
source "$(dirname "$0")/equality-runs.sh"
build=$1 ref=$2 frames=${3:-900}
tracer="$build/bench/ngp_frame_trace"
demo="$build/games/vantile-demo.ngc"
equality_begin "$ref" 4
runs=("demo rom")
for seed in 1 2 3 4 5 6 7 8; do runs+=("random-$seed random $seed"); done
for entry in "${runs[@]}"; do
  read -r label kind seed <<< "$entry"
  # shellcheck disable=SC2086
  equality_run "$label" "$ref/$label.trace" "$tracer" "$kind" "$frames" "$demo" $seed
done
equality_end "recorded ${#runs[@]} runs of $frames frames in $ref"
