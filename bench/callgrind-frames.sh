#!/usr/bin/env bash
# Host instructions per emulated frame, under callgrind: runs the game for A and then
# for B frames with tools' vantile-run and divides the difference by B - A, so start-up
# and loading cancel out.
# Usage: bench/callgrind-frames.sh BUILD_DIR SYSTEM ROM [A B]   (defaults 30 and 90)
# VANTILE_RUN_ARGS holds further options for vantile-run (e.g. "--bios DIR").
set -euo pipefail
build=$1 system=$2 rom=$3 a=${4:-30} b=${5:-90}
runner="$build/tools/vantile-run"
count() {
  local out
  out=$(mktemp)
  valgrind --tool=callgrind --callgrind-out-file="$out" "$runner" --system "$system" --rom "$rom" --frames "$1" ${VANTILE_RUN_ARGS:-} \
    > /dev/null 2>&1
  callgrind_annotate "$out" 2>/dev/null | awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1; exit}'
  rm -f "$out"
}
ia=$(count "$a")
ib=$(count "$b")
echo "$(basename "$rom"): $(( (ib - ia) / (b - a) )) instructions per frame ($a..$b frames)"
