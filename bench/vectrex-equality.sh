#!/usr/bin/env bash
# Frame-by-frame equality of two Vectrex builds: records picture, sound, RAM and the
# cycle count per frame with vectrex_frame_trace over the demo cartridge (at rest and
# with the stick swinging and the buttons pressed) and the stress cartridge
# bench/vectrex-trace/stress.asm (random 6522 port, timer, shift, control and sound
# writes). With an empty or missing REFERENCE_DIR it records there (run it on the old
# build first); otherwise it compares and fails at the first differing frame.
# Usage: bench/vectrex-equality.sh BUILD_DIR REFERENCE_DIR [FRAMES]   (default 3000)
set -euo pipefail
# shellcheck source=bench/equality-runs.sh
source "$(dirname "$0")/equality-runs.sh"
build=$1 ref=$2 frames=${3:-3000}
tracer="$build/bench/vectrex_frame_trace"
bios="$build/systems/vectrex/bios"
here=$(cd "$(dirname "$0")" && pwd)
stress=$(mktemp)
trap 'rm -f "$stress"' EXIT
python3 "$here/../tools/as6809.py" --base 0 --size 4096 -o "$stress" "$here/vectrex-trace/stress.asm"
equality_begin "$ref" 4
demo="$build/games/vantile-demo.vec"
runs=("demo $demo rest" "demo-stick $demo stick" "stress $stress rest" "stress-stick $stress stick")
for entry in "${runs[@]}"; do
  read -r label cart input <<< "$entry"
  equality_run "$label" "$ref/$label.trace" "$tracer" "$frames" "$bios" "$cart" "$input"
done
equality_end "recorded ${#runs[@]} runs of $frames frames in $ref"
