#!/usr/bin/env bash
# Frame-by-frame equality of two Vectrex builds: records picture, sound, RAM and the
# cycle count per frame with vectrex_frame_trace over the demo cartridge (at rest and
# with the stick swinging and the buttons pressed) and the stress cartridge
# bench/vectrex-trace/stress.asm (random 6522 port, timer, shift, control and sound
# writes). With an empty or missing REFERENCE_DIR it records there (run it on the old
# build first); otherwise it compares and fails at the first differing frame.
# Usage: bench/vectrex-equality.sh BUILD_DIR REFERENCE_DIR [FRAMES]   (default 3000)
set -euo pipefail
build=$1 ref=$2 frames=${3:-3000}
tracer="$build/bench/vectrex_frame_trace"
bios="$build/systems/vectrex/bios"
here=$(cd "$(dirname "$0")" && pwd)
stress=$(mktemp)
trap 'rm -f "$stress"' EXIT
python3 "$here/../tools/as6809.py" --base 0 --size 4096 -o "$stress" "$here/vectrex-trace/stress.asm"
record=false
[ -d "$ref" ] && [ -n "$(ls -A "$ref")" ] || record=true
mkdir -p "$ref"
demo="$build/games/vantile-demo.vec"
runs=("demo $demo rest" "demo-stick $demo stick" "stress $stress rest" "stress-stick $stress stick")
status=0
for entry in "${runs[@]}"; do
  read -r label cart input <<< "$entry"
  out="$ref/$label.trace"
  if $record; then
    "$tracer" "$frames" "$bios" "$cart" "$input" > "$out" &
  else
    (if cmp -s <("$tracer" "$frames" "$bios" "$cart" "$input") "$out"; then echo "same: $label"
     else echo "DIFFERENT: $label"; diff <("$tracer" "$frames" "$bios" "$cart" "$input") "$out" | head -4; exit 1; fi) &
  fi
  # At most four at a time: the machine is shared.
  while [ "$(jobs -rp | wc -l)" -ge 4 ]; do wait -n || status=1; done
done
while [ "$(jobs -rp | wc -l)" -gt 0 ]; do wait -n || status=1; done
$record && echo "recorded ${#runs[@]} runs of $frames frames in $ref"
exit $status
