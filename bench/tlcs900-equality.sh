#!/usr/bin/env bash
# Step equality of two TLCS-900/H cores: records cycles, the state block's CRC and
# memory's CRC per frame with tlcs900_trace over the bench's programs (the mixed one also
# with the console's peripherals running) and random code from several seeds (which
# reaches every table, the on-chip registers, interrupts and micro-DMA). With an empty or
# missing REFERENCE_DIR it records there (run it on the old build first); otherwise it
# compares and fails at the first differing frame.
# Usage: bench/tlcs900-equality.sh BUILD_DIR REFERENCE_DIR [RANDOM_FRAMES]   (default 3000)
set -euo pipefail
build=$1 ref=$2 frames=${3:-3000}
tracer="$build/bench/tlcs900_trace"
record=false
[ -d "$ref" ] && [ -n "$(ls -A "$ref")" ] || record=true
mkdir -p "$ref"
runs=("mixed mixed 60" "tight tight 60" "mixed-console mixed-console 60")
for seed in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16; do runs+=("random-$seed random $frames $seed"); done
status=0
for entry in "${runs[@]}"; do
  read -r label kind count seed <<< "$entry"
  out="$ref/$label.trace"
  if $record; then
    "$tracer" "$kind" "$count" $seed > "$out" &
  else
    (if cmp -s <("$tracer" "$kind" "$count" $seed) "$out"; then echo "same: $label"
     else echo "DIFFERENT: $label"; diff <("$tracer" "$kind" "$count" $seed) "$out" | head -4; exit 1; fi) &
  fi
  # At most three at a time: the machine is shared.
  while [ "$(jobs -rp | wc -l)" -ge 3 ]; do wait -n || status=1; done
done
while [ "$(jobs -rp | wc -l)" -gt 0 ]; do wait -n || status=1; done
$record && echo "recorded ${#runs[@]} runs in $ref"
exit $status
