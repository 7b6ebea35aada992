#!/usr/bin/env bash
# Runs every fuzz program in a build folder for a bounded time each.
# Usage: tools/fuzz.sh BUILD_DIR SECONDS
set -euo pipefail
build=$1
seconds=${2:-20}
shopt -s nullglob
status=0
for f in $(find "$build" -maxdepth 4 -type f -name 'fuzz_*' -perm -u+x | sort); do
  name=$(basename "$f")
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  # A program that makes its own starting inputs (saved states, say) writes them into
  # the corpus first; inputs may then grow to the largest of them.
  VANTILE_FUZZ_SEEDS="$corpus" "$f" -runs=0 > "$build/corpus/$name.seed.log" 2>&1 || true
  max_len=65536
  largest=$(find "$corpus" -type f -printf '%s\n' | sort -n | tail -1)
  if [ -n "$largest" ] && [ "$largest" -gt "$max_len" ]; then max_len=$largest; fi
  echo "fuzzing $name for ${seconds}s"
  if ! "$f" -max_total_time="$seconds" -max_len="$max_len" -rss_limit_mb=2048 -timeout=10 \
       -artifact_prefix="$build/corpus/$name-" "$corpus" > "$build/corpus/$name.log" 2>&1; then
    echo "fuzz target $name failed:"; tail -40 "$build/corpus/$name.log"; status=1
  else
    grep -E '^#[0-9]+.*DONE' "$build/corpus/$name.log" | tail -1 || true
  fi
done
exit $status
