#!/usr/bin/env bash
# Frame-by-frame equality of two BBC Micro builds: records picture, sound, RAM and the
# clock per frame with bbc_frame_trace over the demo disc, the screen-mode runs and two
# runs of bench/bbc-trace/viastress.s (random VIA, latch and sound writes). With
# an empty or missing REFERENCE_DIR it records there (run it on the old build first);
# otherwise it compares and fails at the first differing frame.
# Usage: bench/bbc-equality.sh BUILD_DIR REFERENCE_DIR [FRAMES]   (default 600; 3000 for a speed change)
set -euo pipefail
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
record=false
[ -d "$ref" ] && [ -n "$(ls -A "$ref")" ] || record=true
mkdir -p "$ref"
status=0
for label in demo mode0 mode4 mode2flash mode7cursor via0 via7; do
  out="$ref/$label.trace"
  if $record; then
    "$tracer" "$label" "$frames" "$firmware" "$disc" "$work/via.bin" > "$out" &
  else
    (if cmp -s <("$tracer" "$label" "$frames" "$firmware" "$disc" "$work/via.bin") "$out"; then echo "same: $label"
     else echo "DIFFERENT: $label"; diff <("$tracer" "$label" "$frames" "$firmware" "$disc" "$work/via.bin") "$out" | head -4; exit 1; fi) &
  fi
  # At most three at a time: the machine is shared.
  while [ "$(jobs -rp | wc -l)" -ge 3 ]; do wait -n || status=1; done
done
while [ "$(jobs -rp | wc -l)" -gt 0 ]; do wait -n || status=1; done
$record && echo "recorded runs of $frames frames in $ref"
exit $status
