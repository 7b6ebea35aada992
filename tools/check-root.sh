#!/usr/bin/env bash
# Fails when the top of the tree holds a file that is not one of the project's own
# (logs, profiles and timings left by a run belong in build/ or nowhere). Files git
# tracks and files it would add (not ignored) count; folders are not checked here.
#   Usage: tools/check-root.sh [TREE]   (the checkout when no tree is named)
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

allowed=" .gitattributes .gitignore ARCHITECTURE.md CMakeLists.txt README.md "

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  files=$(git ls-files --cached --others --exclude-standard -- . | grep -v / || true)
else
  files=$(find . -maxdepth 1 -type f -printf '%f\n')
fi

bad=0
for f in $files; do
  case "$allowed" in
    *" $f "*) ;;
    *) echo "check-root: $f does not belong at the top of the tree (move it or delete it)"; bad=1 ;;
  esac
done
exit $bad
