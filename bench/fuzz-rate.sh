#!/usr/bin/env bash
# Executions a second of fuzz programs in two sanitizer builds (a change's before and
# after), measured side by side so both see the same machine load. For each program: its
# own starting inputs (seeding, as tools/fuzz.sh does) as a fixed corpus, copied fresh for
# each run, libFuzzer's -runs=RUNS with -seed=1 and -seed=2, the two builds' runs at the
# same time. Printed per run: libFuzzer's average executions a second, and the CPU time
# per execution (user and system), which a busy machine disturbs less.
# The fuzzer's path differs between builds (inputs that find new code are kept), so a
# third figure replays one fixed set of inputs (the before build's corpus after its
# seed-1 run, up to 400 inputs) through both: the cost of an input alone.
# Usage: bench/fuzz-rate.sh BEFORE_BUILD AFTER_BUILD NAME...   (NAME as in fuzz_NAME)
# RUNS (default 30000); OUT names the working folder (default a new temporary one).
set -euo pipefail
before=$1 after=$2
shift 2
runs=${RUNS:-30000}
out=${OUT:-$(mktemp -d)}
mkdir -p "$out"

program() { find "$1" -maxdepth 5 -type f -name "fuzz_$2" -perm -u+x | head -1; }

# run TAG BINARY NAME SEED: one measured run; prints "exec/s cpu-ms/exec".
run() {
  local tag=$1 bin=$2 name=$3 seed=$4
  local dir="$out/$tag-$name" corpus="$out/$tag-$name/run-$seed" log="$out/$tag-$name/run-$seed.log"
  rm -rf "$corpus"
  cp -r "$dir/seeds" "$corpus"
  /usr/bin/time -o "$log.cpu" -f '%U %S' env TMPDIR="$dir/tmp" VANTILE_FUZZ_CACHE="$dir/cache" "$bin" -runs="$runs" \
    -seed="$seed" -print_final_stats=1 -max_len=65536 "$corpus" > "$log" 2>&1 || true
  local rate
  rate=$(awk '/average_exec_per_sec/ {print $2}' "$log")
  awk -v r="$rate" -v t="$(tail -1 "$log.cpu")" -v n="$runs" 'BEGIN { split(t, c, " "); printf "%s %.3f\n", r, (c[1] + c[2]) * 1000 / n }'
}

# replay TAG BINARY NAME FILES...: prints CPU ms per input over the files, the program's
# start (a run of the first file alone) taken off.
replay() {
  local tag=$1 bin=$2 name=$3
  shift 3
  local dir="$out/$tag-$name"
  cpu() {
    /usr/bin/time -o "$dir/replay.cpu" -f '%U %S' env TMPDIR="$dir/tmp" VANTILE_FUZZ_CACHE="$dir/cache" "$bin" "$@" \
      > "$dir/replay.log" 2>&1 || true
    awk '{ print $1 + $2 }' "$dir/replay.cpu" | tail -1
  }
  local one all
  one=$(cpu "$1")
  all=$(cpu "$@")
  awk -v a="$all" -v o="$one" -v n="$#" 'BEGIN { printf "%.3f\n", (a - o) * 1000 / (n > 1 ? n - 1 : 1) }'
}

printf '%-28s %4s %12s %12s %7s %14s %14s\n' program seed "before ex/s" "after ex/s" ratio "before ms/ex" "after ms/ex"
for name in "$@"; do
  b=$(program "$before" "$name") a=$(program "$after" "$name")
  [ -n "$b" ] && [ -n "$a" ] || { echo "$name: no fuzz_$name in both builds" >&2; continue; }
  for tag in before after; do
    bin=$b
    [ "$tag" = after ] && bin=$a
    dir="$out/$tag-$name"
    rm -rf "$dir"
    mkdir -p "$dir/seeds" "$dir/tmp"
    VANTILE_FUZZ_SEEDS="$dir/seeds" TMPDIR="$dir/tmp" VANTILE_FUZZ_CACHE="$dir/cache" "$bin" -runs=0 > "$dir/seed.log" 2>&1 || true
  done
  for seed in 1 2; do
    run before "$b" "$name" "$seed" > "$out/before-$name/result-$seed" &
    run after "$a" "$name" "$seed" > "$out/after-$name/result-$seed" &
    wait
    read -r rb cb < "$out/before-$name/result-$seed"
    read -r ra ca < "$out/after-$name/result-$seed"
    printf '%-28s %4s %12s %12s %7s %14s %14s\n' "$name" "$seed" "$rb" "$ra" \
      "$(awk -v a="$ra" -v b="$rb" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')" "$cb" "$ca"
  done
  mapfile -t inputs < <(find "$out/before-$name/run-1" -type f | sort | head -400)
  replay before "$b" "$name" "${inputs[@]}" > "$out/before-$name/replay" &
  replay after "$a" "$name" "${inputs[@]}" > "$out/after-$name/replay" &
  wait
  printf '%-28s %4s %12s %12s %7s %14s %14s\n' "$name" replay - - \
    "$(awk -v a="$(cat "$out/after-$name/replay")" -v b="$(cat "$out/before-$name/replay")" 'BEGIN { printf "%.2f", (a > 0 ? b / a : 0) }')" \
    "$(cat "$out/before-$name/replay")" "$(cat "$out/after-$name/replay")"
done
echo "working folder: $out"
