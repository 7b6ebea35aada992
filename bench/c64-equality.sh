#!/usr/bin/env bash
# Frame-by-frame equality of two C64 builds: records picture, sound, RAM and the clock per
# frame with c64_frame_trace over the demo on PAL and NTSC. With an
# empty or missing REFERENCE_DIR it records there (run it on the old build first);
# otherwise it compares and fails at the first differing frame.
# Usage: bench/c64-equality.sh BUILD_DIR REFERENCE_DIR [FRAMES]   (default 600)
set -euo pipefail
build=$1 ref=$2 frames=${3:-600}
tracer="$build/bench/c64_frame_trace"
firmware="$build/firmware/c64"
record=false
[ -d "$ref" ] && [ -n "$(ls -A "$ref")" ] || record=true
mkdir -p "$ref"
status=0
run() {
  case $1 in
    pal) "$tracer" "$build/games/vantile-demo.prg" "vantile-demo.prg" "$frames" "$firmware" ;;
    ntsc) "$tracer" "$build/games/vantile-demo.prg" "vantile-demo (USA).prg" "$frames" "$firmware" ;;
  esac
}
for label in pal ntsc; do
  out="$ref/$label.trace"
  if $record; then
    run "$label" > "$out" &
  else
    (if cmp -s <(run "$label") "$out"; then echo "same: $label"
     else echo "DIFFERENT: $label"; diff <(run "$label") "$out" | head -4; exit 1; fi) &
  fi
  # At most three at a time: the machine is shared.
  while [ "$(jobs -rp | wc -l)" -ge 3 ]; do wait -n || status=1; done
done
while [ "$(jobs -rp | wc -l)" -gt 0 ]; do wait -n || status=1; done
$record && echo "recorded runs of $frames frames in $ref"
exit $status
