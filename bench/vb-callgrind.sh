#!/usr/bin/env bash
# Host instructions per emulated frame under callgrind, counted inside
# VirtualBoyCore::runFrame only: vb_frame_trace runs 0 and then FRAMES frames, and the
# difference is divided by FRAMES. The scene's 10 set-up frames of the test cartridge run
# in both counts and cancel out.
# Usage: bench/vb-callgrind.sh BUILD_DIR [NAMES] [FRAMES]
#   NAMES: any of "scene cart demo" (default all three); FRAMES defaults to 18.
set -euo pipefail
build=$1 names=${2:-scene cart demo} frames=${3:-18}
tracer="$build/bench/vb_frame_trace"
count() {  # NAME FRAMES [ROM]
  local out
  out=$(mktemp)
  VB_TRACE_QUIET=1 valgrind --tool=callgrind --callgrind-out-file="$out" \
    --toggle-collect='vantile::vb::VirtualBoyCore::runFrame()' "$tracer" "$@" > /dev/null 2>&1
  # No call of runFrame at all leaves no totals: count 0.
  callgrind_annotate "$out" 2>/dev/null | awk '/PROGRAM TOTALS/ {gsub(",", "", $1); n = $1} END {print n + 0}'
  rm -f "$out"
}
model=$(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo)
for name in $names; do
  kind=$name rom=
  [ "$name" = demo ] && kind=rom rom="$build/games/vantile-demo.vb"
  ia=$(count "$kind" 0 $rom)
  ib=$(count "$kind" "$frames" $rom)
  echo "$name: $(( (ib - ia) / frames )) instructions per frame ($frames frames, $model)"
done
