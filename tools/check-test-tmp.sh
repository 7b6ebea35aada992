#!/usr/bin/env bash
# The test programs' temporary folders (BUILD_DIR/test-tmp/PROGRAM, each program's TMPDIR):
#   tools/check-test-tmp.sh BUILD_DIR --empty   empties them before a run
#   tools/check-test-tmp.sh BUILD_DIR           fails, naming the programs, when a test left
#                                               anything in one (a CI machine that runs the
#                                               tests every day would fill up)
set -euo pipefail
root=$1/test-tmp
[ -d "$root" ] || { echo "no test-tmp folder in $1"; exit 0; }
if [ "${2:-}" = --empty ]; then
  find "$root" -mindepth 2 -maxdepth 2 -exec rm -rf {} +
  exit 0
fi
left=$(find "$root" -mindepth 2 -maxdepth 2 | sort)
count=$(printf '%s' "$left" | grep -c . || true)
echo "left in the test programs' temporary folders: $count"
if [ "$count" -gt 0 ]; then
  printf '%s\n' "$left" | sed "s|^$root/||" | head -40
  exit 1
fi
