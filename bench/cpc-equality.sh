#!/usr/bin/env bash
# Frame-by-frame equality of two Amstrad CPC / GX4000 builds: records picture, sound,
# RAM and the clock per frame with cpc_frame_trace over the 6128 demo disc, the GX4000
# demo cartridge and runs of bench/cpc-trace/stress.asm (ink, border, mode, CRTC, screen
# and AY writes and VSYNC reads at random points of the line, with and without
# interrupts; on the GX4000 also the ASIC's palette, soft scroll, split, raster line and
# sprites). With an empty or missing REFERENCE_DIR it records there (run it on the old
# build first); otherwise it compares and fails at the first differing frame.
# Usage: bench/cpc-equality.sh BUILD_DIR REFERENCE_DIR [FRAMES]   (default 3000)
set -euo pipefail
# shellcheck source=bench/equality-runs.sh
source "$(dirname "$0")/equality-runs.sh"
build=$1 ref=$2 frames=${3:-3000}
tracer="$build/bench/cpc_frame_trace"
bios="$build/systems/amstradcpc/programs/cpc-bios"
here=$(cd "$(dirname "$0")" && pwd)
program=$(mktemp)
trap 'rm -f "$program"' EXIT
z80asm -o "$program" "$here/cpc-trace/stress.asm"
equality_begin "$ref" 4
disc="$build/games/vantile-demo-cpc.dsk" cart="$build/games/vantile-demo.cpr"
runs=("cpc-demo cpc $disc" "gx-demo gx $cart")
for run in cpc:0x1234:0 cpc:0x5A5A:1 cpc:0x0F0F:1 gx:0x1234:0 gx:0x7777:2 gx:0x3C3C:3 gx:0xA5A5:3; do
  image=$disc
  [ "${run%%:*}" = gx ] && image=$cart
  runs+=("${run//:/-} $run $image")
done
for entry in "${runs[@]}"; do
  read -r label run image <<< "$entry"
  equality_run "$label" "$ref/$label.trace" "$tracer" "$frames" "$bios" "$run" "$image" "$program"
done
equality_end "recorded ${#runs[@]} runs of $frames frames in $ref"
