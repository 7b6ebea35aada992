#!/usr/bin/env bash
# A terminal test: runs the program and checks what it wrote to the terminal. Every line
# must match one of the --says patterns (what the user asked for, such as the screenshot's
# line), and each --says pattern must be met by a line: anything else (a library's
# messages, a raw error of SDL's) fails. Exit 3 (no display to play on) passes through for
# CTest to skip.
#   Usage: terminal-test.sh [--says REGEX]... -- COMMAND...
set -uo pipefail
says=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  [ "$1" = "--says" ] || { echo "terminal-test: unknown option $1"; exit 2; }
  says+=("$2")
  shift 2
done
[ "${1:-}" = "--" ] || { echo "terminal-test: no command after --"; exit 2; }
shift
out=$("$@" 2>&1)
status=$?
[ $status -eq 3 ] && { printf '%s\n' "$out"; exit 3; }
if [ $status -ne 0 ]; then printf '%s\n' "$out"; echo "terminal-test: the program ended with status $status"; exit 1; fi
failed=0
while IFS= read -r line; do
  [ -z "$line" ] && continue
  ok=0
  for pattern in "${says[@]}"; do
    if [[ "$line" =~ $pattern ]]; then ok=1; break; fi
  done
  [ $ok -eq 1 ] || { echo "terminal-test: unasked-for line: $line"; failed=1; }
done <<< "$out"
for pattern in "${says[@]}"; do
  if ! grep -Eq -- "$pattern" <<< "$out"; then echo "terminal-test: no line says $pattern"; failed=1; fi
done
[ $failed -eq 0 ] && echo "terminal-test: only what was asked for"
exit $failed
