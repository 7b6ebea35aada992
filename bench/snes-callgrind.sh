#!/usr/bin/env bash
# Host instructions per Super NES frame under callgrind for the runs of snes_frame_trace,
# including the SA-1, Super FX and Cx4 busy cartridges that vantile-run cannot build:
# runs A and then B frames and divides the difference by B - A, as callgrind-frames.sh.
# Usage: bench/snes-callgrind.sh BUILD_DIR rom|sa1|gsu|cx4 [ROM] [A B]   (defaults 30 and 90)
set -euo pipefail
build=$1 kind=$2
rom=""
if [ "$kind" = rom ]; then rom=$3; shift; fi
a=${3:-30} b=${4:-90}
count() {
  local out
  out=$(mktemp)
  SNES_TRACE_QUIET=1 valgrind --tool=callgrind --callgrind-out-file="$out" "$build/bench/snes_frame_trace" "$kind" "$1" $rom \
    > /dev/null 2>&1
  callgrind_annotate "$out" 2>/dev/null | awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1; exit}'
  rm -f "$out"
}
ia=$(count "$a")
ib=$(count "$b")
echo "$kind${rom:+ $(basename "$rom")}: $(( (ib - ia) / (b - a) )) instructions per frame ($a..$b frames)"
