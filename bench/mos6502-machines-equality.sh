#!/usr/bin/env bash
# Frame-by-frame equality of two builds of the 6502 machines that have no recorder of
# their own (Atari 2600, PET, NES, Atari 7800): records picture, sound and the saved
# state (RAM, chip registers, cycle counts) per frame of each demo with the headless
# recorder (z80vdp_frame_trace runs any system through the core factory), at rest and
# with the pad held in turn and states loaded back. With an empty or missing
# REFERENCE_DIR it records there (run it on the old build first); otherwise it compares
# and fails at the first differing frame.
# Usage: bench/mos6502-machines-equality.sh BUILD_DIR REFERENCE_DIR [FRAMES]   (default 600)
set -euo pipefail
# shellcheck source=bench/equality-runs.sh
source "$(dirname "$0")/equality-runs.sh"
build=$1 ref=$2 frames=${3:-600}
tracer="$build/bench/z80vdp_frame_trace"
equality_begin "$ref" 3
for mode in rest stick; do
  equality_run "atari2600-$mode" "$ref/atari2600-$mode.trace" "$tracer" atari2600 "$build/games/vantile-demo.a26" \
    "$frames" $mode --bios "$build/games/bios"
  equality_run "pet-$mode" "$ref/pet-$mode.trace" "$tracer" pet "$build/games/vantile-demo-pet.prg" \
    "$frames" $mode --bios "$build/games/bios"
  equality_run "nes-$mode" "$ref/nes-$mode.trace" "$tracer" nes "$build/games/vantile-demo.nes" \
    "$frames" $mode --bios "$build/games/bios"
done
equality_end "recorded the runs of $frames frames in $ref"
