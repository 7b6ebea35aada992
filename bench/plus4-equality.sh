#!/usr/bin/env bash
# Frame-by-frame equality of two Plus/4 builds: records picture, sound, RAM, the processor's
# cycles and the TED's beam per frame with plus4_frame_trace over the demo on PAL and NTSC
# (with the joystick pushed) and over the demo loaded from tape. With an empty or missing
# REFERENCE_DIR it records there (run it on the old build first); otherwise it compares
# and fails at the first differing frame.
# Usage: bench/plus4-equality.sh BUILD_DIR REFERENCE_DIR [FRAMES]   (default 3000)
set -euo pipefail
build=$1 ref=$2 frames=${3:-3000}
tracer="$build/bench/plus4_frame_trace"
firmware="$build/firmware/plus4"
demo="$build/games/vantile-demo-plus4.prg"
record=false
[ -d "$ref" ] && [ -n "$(ls -A "$ref")" ] || record=true
mkdir -p "$ref"
status=0
run() {
  case $1 in
    pal) "$tracer" "$demo" "vantile-demo-plus4.prg" "$frames" "$firmware" ;;
    ntsc) "$tracer" "$demo" "vantile-demo-plus4 (USA).prg" "$frames" "$firmware" ;;
    tape) "$tracer" "$demo" "vantile-demo-plus4.tap" "$frames" "$firmware" ;;
    tapentsc) "$tracer" "$demo" "vantile-demo-plus4 (NTSC).tap" "$frames" "$firmware" ;;
  esac
}
for label in pal ntsc tape tapentsc; do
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
