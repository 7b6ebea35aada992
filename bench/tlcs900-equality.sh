#!/usr/bin/env bash
# Step equality of two TLCS-900/H cores: records cycles, the state block's CRC and
# memory's CRC per frame with tlcs900_trace over the bench's programs (the mixed one also
# with the console's peripherals running) and random code from several seeds (which
# reaches every table, the on-chip registers, interrupts and micro-DMA). With an empty or
# missing REFERENCE_DIR it records there (run it on the old build first); otherwise it
# compares and fails at the first differing frame.
# Usage: bench/tlcs900-equality.sh BUILD_DIR REFERENCE_DIR [RANDOM_FRAMES]   (default 3000)
set -euo pipefail
# shellcheck source=bench/equality-runs.sh
source "$(dirname "$0")/equality-runs.sh"
build=$1 ref=$2 frames=${3:-3000}
tracer="$build/bench/tlcs900_trace"
equality_begin "$ref" 3
runs=("mixed mixed 60" "tight tight 60" "mixed-console mixed-console 60")
for seed in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16; do runs+=("random-$seed random $frames $seed"); done
for entry in "${runs[@]}"; do
  read -r label kind count seed <<< "$entry"
  # shellcheck disable=SC2086
  equality_run "$label" "$ref/$label.trace" "$tracer" "$kind" "$count" $seed
done
equality_end "recorded ${#runs[@]} runs in $ref"
