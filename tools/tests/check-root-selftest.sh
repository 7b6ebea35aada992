#!/usr/bin/env bash
# The top-of-tree check on a small tree of its own: the project's files pass, a log or
# profile left at the top fails, and a file in a folder is not its business.
set -euo pipefail
check="$(cd "$(dirname "$0")/.." && pwd)/check-root.sh"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
# The temporary folder may lie inside a checkout (the test command gives each test one
# in the build folder): the tree is not part of it.
export GIT_CEILING_DIRECTORIES="$(dirname "$root")"
touch "$root/README.md" "$root/ARCHITECTURE.md" "$root/CMakeLists.txt" "$root/.gitignore"
mkdir -p "$root/tools" && touch "$root/tools/run.log"
bash "$check" "$root" > /dev/null || { echo "check-root self-test: the project's own files refused"; exit 1; }
touch "$root/perf.new2"
if bash "$check" "$root" > "$root/out" 2>&1; then
  echo "check-root self-test: a stray file at the top passed"; exit 1
fi
grep -q 'perf.new2' "$root/out" || { echo "check-root self-test: the refusal does not name the file"; exit 1; }
echo "check-root self-test passed"
