#!/usr/bin/env bash
# Frame-by-frame equality of two builds of the SG-1000, ColecoVision, Master System, Game
# Gear, MSX and MSX2 machines (the MSX2 clock chip starting at a fixed date): records picture, sound and the saved state (RAM, video memory,
# cycle counts) per frame with z80vdp_frame_trace over the project's own test programs,
# at rest and with the pad held in turn and states loaded back. With an empty or missing
# REFERENCE_DIR it records there (run it on the old build first); otherwise it compares
# and fails at the first differing frame. The ColecoVision runs use the project's own
# test BIOS from the build.
# Usage: bench/z80vdp-equality.sh BUILD_DIR REFERENCE_DIR [FRAMES]   (default 1500)
set -euo pipefail
# shellcheck source=bench/equality-runs.sh
source "$(dirname "$0")/equality-runs.sh"
build=$1 ref=$2 frames=${3:-1500}
tracer="$build/bench/z80vdp_frame_trace"
bios=$(mktemp -d)
trap 'rm -rf "$bios"' EXIT
cp "$build/systems/colecovision/testbios/bios.bin" "$bios/colecovision.rom"
carts="$build/systems/msx/testcarts"
equality_begin "$ref" 2
for mode in rest stick; do
  equality_run "sg1000-$mode" "$ref/sg1000-$mode.trace" "$tracer" sg1000 "$build/games/vantile-test.sg" "$frames" $mode
  equality_run "sms-$mode" "$ref/sms-$mode.trace" "$tracer" mastersystem "$build/games/vantile-demo.sms" "$frames" $mode
  equality_run "gg-$mode" "$ref/gg-$mode.trace" "$tracer" gamegear "$build/games/vantile-demo.gg" "$frames" $mode
  for cart in normal megacart sgm; do
    equality_run "coleco-$cart-$mode" "$ref/coleco-$cart-$mode.trace" "$tracer" colecovision \
      "$build/systems/colecovision/testbios/$cart.bin" "$frames" $mode --bios "$bios"
  done
  for cart in plain scc konami ascii16; do
    equality_run "msx-$cart-$mode" "$ref/msx-$cart-$mode.trace" "$tracer" msx "$carts/$cart.rom" "$frames" $mode
  done
  for cart in screen8 scc; do
    equality_run "msx2-$cart-$mode" "$ref/msx2-$cart-$mode.trace" env MSX_FIXED_TIME=1 "$tracer" msx2 "$carts/$cart.rom" \
      "$frames" $mode
  done
done
equality_end "recorded the runs of $frames frames in $ref"
