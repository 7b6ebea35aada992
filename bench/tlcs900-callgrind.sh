#!/usr/bin/env bash
# Host instructions per emulated TLCS-900/H clock under callgrind for the bench's
# programs: runs tlcs900_trace for A and then B frames of 102,485 clocks and divides the
# difference of instructions by the difference of clocks, so start-up cancels out.
# Usage: bench/tlcs900-callgrind.sh BUILD_DIR [PROGRAMS] [A B]
#   PROGRAMS: "mixed tight" (default) or mixed-console (the mixed program with the timers
#   running and a micro-DMA channel armed, as on the console); A and B default to 10 and 30.
set -euo pipefail
build=$1 a=${3:-10} b=${4:-30}
tracer="$build/bench/tlcs900_trace"
programs=${2:-mixed tight}
count() {  # prints "instructions clocks"
  local out clocks
  out=$(mktemp)
  clocks=$(TLCS900_TRACE_QUIET=1 valgrind --tool=callgrind --callgrind-out-file="$out" "$tracer" "$1" "$2" 2>/dev/null \
    | awk '{print $1}')
  echo "$(callgrind_annotate "$out" 2>/dev/null | awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1; exit}') $clocks"
  rm -f "$out"
}
model=$(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo)
for program in $programs; do
  read -r ia ca <<< "$(count "$program" "$a")"
  read -r ib cb <<< "$(count "$program" "$b")"
  per_clock=$(awk -v i=$((ib - ia)) -v c=$((cb - ca)) 'BEGIN {printf "%.2f", i / c}')
  echo "$program: $per_clock instructions per emulated clock, $(( (ib - ia) / (b - a) )) per frame ($a..$b frames, $model)"
done
