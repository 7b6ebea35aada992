#!/usr/bin/env bash
# Runs every fuzz program in a build folder for a bounded time each, as many at once
# as there are cores (FUZZ_JOBS to choose).
# Usage: tools/fuzz.sh BUILD_DIR SECONDS       SECONDS for each program (default 20)
#        FUZZ_BUDGET_SECONDS=N tools/fuzz.sh BUILD_DIR
#                                              N CPU-seconds for the whole run, shared
#                                              evenly, each program's seeding (its own
#                                              starting inputs, written first) included:
#                                              a smoke run, as the test command's
# FUZZ_CORPUS names the folder of the corpora and logs (default BUILD_DIR/corpus).
# A smoke run (a budget) leaves out libFuzzer's entropic schedule (-entropic=0): its
# bookkeeping of rare features costs up to half of each input in programs whose inputs
# reach thousands of features, and pays off only over long campaigns; FUZZ_ENTROPIC=1
# keeps it there too. A campaign (SECONDS) runs with libFuzzer's defaults.
# At the end it names the programs that ran under 500 inputs a second: a report, not a
# failure, since the machine's load varies. Each program runs with a temporary folder
# (TMPDIR) of its own, which it must leave empty: a program that leaves files there fails.
set -euo pipefail
build=$1
budget=${FUZZ_BUDGET_SECONDS:-}
jobs=${FUZZ_JOBS:-$(nproc)}
out=${FUZZ_CORPUS:-$build/corpus}
mkdir -p "$out"
rm -f "$out"/*.rate "$out"/*.cost

targets=$(find "$build" -maxdepth 4 -type f -name 'fuzz_*' -perm -u+x | sort)
[ -n "$targets" ] || { echo "no fuzz programs in $build"; exit 1; }
count=$(echo "$targets" | wc -l)

# Either libFuzzer's time for each program, or (a budget) each program's share of the
# run in seconds, seeding included (fractions kept: seeding is subtracted from it).
if [ $# -ge 2 ]; then
  mode=each slot=$2
elif [ -n "$budget" ]; then
  mode=share slot=$(awk -v b="$budget" -v n="$count" 'BEGIN { printf "%.3f", b / n }')
else
  mode=each slot=20
fi

now() { date +%s.%N; }
export -f now

run_one() {
  local f=$1 out=$2 mode=$3 slot=$4
  local name corpus max_len largest start seconds rate
  name=$(basename "$f")
  corpus="$out/$name"
  mkdir -p "$corpus"
  start=$(now)
  # A program that makes its own starting inputs (saved states, say) writes them into
  # the corpus first; inputs may then grow to the largest of them. They come from the
  # program, so a program not built again since its last seeding is not run for it. The
  # save state programs keep their machines' saves in a cache folder for the same time.
  export VANTILE_FUZZ_CACHE="$out/$name.cache"
  local tmp="$out/$name.tmp"
  rm -rf "$tmp"
  mkdir -p "$tmp"
  export TMPDIR="$tmp"
  # The seeding run's time is kept: it is mostly the program's start, which the
  # fuzzing run repeats.
  if [ ! -e "$out/$name.seeded" ] || [ "$f" -nt "$out/$name.seeded" ]; then
    rm -rf "$VANTILE_FUZZ_CACHE"
    VANTILE_FUZZ_SEEDS="$corpus" "$f" -runs=0 > "$out/$name.seed.log" 2>&1 || true
    awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.3f\n", b - a }' > "$out/$name.seeded"
  fi
  max_len=65536
  largest=$(find "$corpus" -type f -printf '%s\n' | sort -n | tail -1)
  if [ -n "$largest" ] && [ "$largest" -gt "$max_len" ]; then max_len=$largest; fi
  # A share: what is left of it after seeding and the program's start, in whole seconds
  # (libFuzzer's unit), at least one. libFuzzer's clock starts after the program's own
  # start (LLVMFuzzerInitialize: machines built there), taken to cost what the seeding
  # run cost, and it stops only once the whole seconds passed exceed the limit, so a
  # limit of T runs up to T + 1 seconds.
  seconds=$slot
  [ "$mode" = each ] || seconds=$(awk -v s="$slot" -v a="$start" -v b="$(now)" -v i="$(cat "$out/$name.seeded")" \
                                  'BEGIN { t = int(s - (b - a) - i) - 1; print t < 1 ? 1 : t }')
  local schedule=() runs=()
  [ "$mode" = each ] || [ "${FUZZ_ENTROPIC:-0}" = 1 ] || schedule=(-entropic=0)
  # A smoke run's share is often under libFuzzer's one-second floor, which lets a program
  # run up to two seconds: it also ends after FUZZ_SMOKE_RUNS new inputs (default 1000)
  # past its starting ones, whichever comes first.
  [ "$mode" = each ] || runs=(-runs="${FUZZ_SMOKE_RUNS:-1000}")
  local began
  began=$(now)
  if ! "$f" -max_total_time="$seconds" "${runs[@]}" -max_len="$max_len" -rss_limit_mb=2048 -timeout=10 "${schedule[@]}" \
       -artifact_prefix="$out/$name-" "$corpus" > "$out/$name.log" 2>&1; then
    echo "fuzz target $name failed:"; tail -40 "$out/$name.log"
    return 1
  fi
  if [ -n "$(ls -A "$tmp")" ]; then
    echo "fuzz target $name left files in its temporary folder:"; ls -A "$tmp" | head -5
    return 1
  fi
  rmdir "$tmp"
  # libFuzzer's last line: "#N DONE cov: ... exec/s: K rss: ..." (after whatever the
  # program printed without ending its line). K counts whole seconds, 0 in a run shorter
  # than one: the rate is N over the fuzzing run's own time (its start included).
  local done_runs
  done_runs=$(grep -aoE '#[0-9]+[[:space:]]+DONE' "$out/$name.log" | tail -1 | tr -dc '0-9')
  rate=$(awk -v n="${done_runs:-0}" -v a="$began" -v b="$(now)" 'BEGIN { t = b - a; printf "%d", (t > 0 ? n / t : 0) }')
  echo "${rate:-0}" > "$out/$name.rate"
  awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.1f\n", b - a }' > "$out/$name.cost"
  echo "$name: ${rate:-?} inputs a second, $(cat "$out/$name.cost") s with seeding"
}
export -f run_one

if [ "$mode" = each ]; then
  echo "fuzzing $count programs for ${slot}s each, $jobs at a time"
else
  echo "fuzzing $count programs within ${budget} CPU-seconds, ${slot}s each with seeding, $jobs at a time"
fi
status=0
echo "$targets" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$out" "$mode" "$slot" || status=$?

# Each program runs on one thread, so its time is its CPU cost.
total=$(cat "$out"/*.cost 2>/dev/null | awk '{ s += $1 } END { printf "%.0f", s }')
echo "fuzzing took ${total:-0} CPU-seconds in all"
slow=$(for r in "$out"/*.rate; do
         [ -e "$r" ] || continue
         k=$(cat "$r"); [ "$k" -lt 500 ] && echo "  $(basename "$r" .rate): $k"
       done | sort -t: -k2 -n || true)
if [ -n "$slow" ]; then
  echo "under 500 inputs a second (the load of the machine varies):"
  echo "$slow"
fi
exit "$status"
