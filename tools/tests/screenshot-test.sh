#!/usr/bin/env bash
# A screenshot test: runs the program to its screenshot, then checks the picture it wrote
# (tools/check-picture.py), so a black, blank or wrong picture fails as well as a run that
# wrote none. Exit 3 (no display to play on) passes through for CTest to skip.
#   Usage: screenshot-test.sh PNG [check-picture options] -- COMMAND...
set -uo pipefail
png=$1
shift
checks=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do checks+=("$1"); shift; done
[ "${1:-}" = "--" ] || { echo "screenshot-test: no command after --"; exit 2; }
shift
here=$(cd "$(dirname "$0")/.." && pwd)
rm -f "$png"
out=$("$@" 2>&1)
status=$?
printf '%s\n' "$out"
[ $status -eq 3 ] && exit 3
if [ $status -ne 0 ]; then echo "screenshot-test: the program ended with status $status"; exit 1; fi
if [ ! -s "$png" ]; then echo "screenshot-test: no screenshot at $png"; exit 1; fi
exec python3 "$here/check-picture.py" "$png" "${checks[@]}"
