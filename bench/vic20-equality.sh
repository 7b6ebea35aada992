#!/usr/bin/env bash
# Frame-by-frame equality of two VIC-20 builds: records picture, sound, RAM and the clock
# per frame with vic20_frame_trace over the demo on PAL and NTSC and over the demo loaded
# from tape (at real speed and fast-forwarded). With an empty or missing REFERENCE_DIR it
# records there (run it on the old build first); otherwise it compares and fails at the
# first differing frame.
# Usage: bench/vic20-equality.sh BUILD_DIR REFERENCE_DIR [FRAMES]   (default 3000)
set -euo pipefail
build=$1 ref=$2 frames=${3:-3000}
tracer="$build/bench/vic20_frame_trace"
firmware="$build/firmware/vic20"
demo="$build/games/vantile-demo-vic20.prg"
record=false
[ -d "$ref" ] && [ -n "$(ls -A "$ref")" ] || record=true
mkdir -p "$ref"
status=0
run() {
  case $1 in
    pal) "$tracer" "$demo" "vantile-demo-vic20.prg" "$frames" "$firmware" ;;
    ntsc) "$tracer" "$demo" "vantile-demo-vic20 (USA).prg" "$frames" "$firmware" ;;
    tape) "$tracer" "$demo" "demo.tap" "$frames" "$firmware" tape ;;
    fasttape) "$tracer" "$demo" "demo (USA).tap" "$frames" "$firmware" fasttape ;;
  esac
}
for label in pal ntsc tape fasttape; do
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
