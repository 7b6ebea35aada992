#!/usr/bin/env bash
# Where build time goes, from ninja's logs: for each build folder the CPU seconds of
# all its jobs, split into test sources, libraries, fuzz programs and the rest (links,
# generated files), then the twenty slowest files over all the folders.
#   bash tools/build-cost.sh build/release build/sanitize
# Counts the last run of every output, so a cold build's log gives the build's cost.
set -euo pipefail
if [ $# -eq 0 ]; then
  echo "usage: $0 BUILD_DIR..." >&2
  exit 2
fi
for dir in "$@"; do
  if [ ! -f "$dir/.ninja_log" ]; then
    echo "$0: no $dir/.ninja_log (not built with ninja yet?)" >&2
    exit 1
  fi
done

slowest=$(mktemp)
known=$(mktemp)
trap 'rm -f "$slowest" "$known"' EXIT

for dir in "$@"; do
  # Outputs the build no longer makes (a file since removed or renamed) are left out.
  ninja -C "$dir" -t targets all 2>/dev/null | sed 's/: [^:]*$//' >"$known" || : >"$known"
  # .ninja_log v5: start ms, end ms, mtime, output, command hash. A later line for an
  # output replaces the earlier one; a job with several outputs writes one line each,
  # with the same times and hash, and is counted once.
  awk -F'\t' -v dir="$dir" -v slowest="$slowest" '
    FILENAME != logfile { made[$0] = 1; any = 1; next }
    /^#/ { next }
    NF >= 5 && (!any || $4 in made) { start[$4] = $1; end[$4] = $2; hash[$4] = $5 }
    END {
      for (out in start) {
        job = start[out] SUBSEP end[out] SUBSEP hash[out]
        if (job in seen) continue
        seen[job] = 1
        s = (end[out] - start[out]) / 1000
        total += s
        # CMake puts the objects of a target in CMakeFiles/<target>.dir/.
        target = ""
        if (match(out, /CMakeFiles\/[^\/]+\.dir\//))
          target = substr(out, RSTART + 11, RLENGTH - 16)
        object = out ~ /\.(o|obj|pch|gch)$/
        if (object && (target ~ /_tests$/ || out ~ /\.dir\/tests\//)) { tests += s; ntests++ }
        else if (object && target ~ /^fuzz_/) { fuzz += s; nfuzz++ }
        else if (object) { libs += s; nlibs++ }
        else { other += s; nother++ }
        if (object) printf "%.1f\t%s\t%s\n", s, dir, out >> slowest  # each folder adds its own
      }
      printf "%s: %.0f job-seconds (%.1f CPU-minutes)\n", dir, total, total / 60
      printf "  test sources  %8.0f s  %5.1f%%  %5d files\n", tests, 100 * tests / total, ntests
      printf "  libraries     %8.0f s  %5.1f%%  %5d files\n", libs, 100 * libs / total, nlibs
      printf "  fuzz programs %8.0f s  %5.1f%%  %5d files\n", fuzz, 100 * fuzz / total, nfuzz
      printf "  other jobs    %8.0f s  %5.1f%%  %5d (links, generated files)\n", other, 100 * other / total, nother
    }' logfile="$dir/.ninja_log" "$known" "$dir/.ninja_log"
done

echo "twenty slowest files:"
sort -t"$(printf '\t')" -k1,1 -rn "$slowest" | head -20 |
  awk -F'\t' '{ printf "  %7.1f s  %s  %s\n", $1, $2, $3 }'
