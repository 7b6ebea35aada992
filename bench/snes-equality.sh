#!/usr/bin/env bash
# Frame-by-frame equality of two Super NES cores: records picture, sound, work RAM,
# sound RAM and both clocks per frame with snes_frame_trace over the demo, every test
# program and the SA-1, Super FX and Cx4 busy cartridges (and the SA-1 and the Super FX
# raising the S-CPU's IRQ while the S-CPU idles). With an empty or missing
# REFERENCE_DIR it records there (run it on the old build first); otherwise it compares
# and fails at the first differing frame.
# Usage: bench/snes-equality.sh BUILD_DIR REFERENCE_DIR [FRAMES]   (default 3000)
set -euo pipefail
build=$1 ref=$2 frames=${3:-3000}
tracer="$build/bench/snes_frame_trace"
record=false
[ -d "$ref" ] && [ -n "$(ls -A "$ref")" ] || record=true
mkdir -p "$ref"
runs=("demo rom $build/games/vantile-demo.sfc")
for program in "$build"/systems/snes/programs/*.sfc; do
  runs+=("$(basename "$program" .sfc) rom $program")
done
runs+=("sa1-busy sa1" "sa1-irq sa1-irq" "gsu-busy gsu" "gsu-irq gsu-irq" "cx4-busy cx4")
status=0
for entry in "${runs[@]}"; do
  read -r label kind rom <<< "$entry"
  out="$ref/$label.trace"
  if $record; then
    "$tracer" "$kind" "$frames" $rom > "$out" &
  else
    (if cmp -s <("$tracer" "$kind" "$frames" $rom) "$out"; then echo "same: $label"
     else echo "DIFFERENT: $label"; diff <("$tracer" "$kind" "$frames" $rom) "$out" | head -4; exit 1; fi) &
  fi
  # At most four at a time: the machine is shared.
  while [ "$(jobs -rp | wc -l)" -ge 4 ]; do wait -n || status=1; done
done
while [ "$(jobs -rp | wc -l)" -gt 0 ]; do wait -n || status=1; done
$record && echo "recorded ${#runs[@]} runs of $frames frames in $ref"
exit $status
