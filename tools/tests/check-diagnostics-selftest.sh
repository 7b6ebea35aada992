#!/usr/bin/env bash
# The diagnostics check on a small tree of its own: it passes when the list and the
# switches read agree, and fails on a switch read but not listed and on one listed but
# read nowhere (not even through a bus's prefix).
set -euo pipefail
check="$(cd "$(dirname "$0")/.." && pwd)/check-diagnostics.sh"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/systems/toy/tests" "$root/cpu/chip" "$root/emukit" "$root/chips"
cat > "$root/systems/toy/Toy.cpp" <<'CPP'
const char* a = std::getenv("TOY_TRACE");
static constexpr const char* diagnosticPrefix = "TOY_";
CPP
echo 'const char* r = env("RING");' > "$root/cpu/chip/Chip.hpp"
echo 'const char* d = std::getenv("TOY_PNG_DIR");' > "$root/systems/toy/tests/ToyTests.cpp"
list="$root/systems/toy/Diagnostics.md"
header='| switch | read | effect |
|---|---|---|'
expect() {  # expect pass|fail WHAT
  if bash "$check" "$root" > "$root/out" 2>&1; then got=pass; else got=fail; fi
  if [ "$got" != "$1" ]; then
    echo "check-diagnostics self-test: $2: expected $1, got $got"
    cat "$root/out"
    exit 1
  fi
}
printf '%s\n| `TOY_TRACE` | x | y |\n| `TOY_RING` | x | y |\n| `TOY_PNG_DIR` | x | y |\n' "$header" > "$list"
expect pass "every switch listed and read"
printf '%s\n| `TOY_TRACE` | x | y |\n| `TOY_RING` | x | y |\n| `TOY_PNG_DIR` | x | y |\n| `TOY_GONE` | x | y |\n' "$header" > "$list"
expect fail "a listed switch nothing reads"
grep -q "lists TOY_GONE" "$root/out" || { echo "check-diagnostics self-test: TOY_GONE not named"; cat "$root/out"; exit 1; }
printf '%s\n| `TOY_RING` | x | y |\n' "$header" > "$list"
expect fail "a switch read but not listed"
grep -q "reads TOY_TRACE, not listed" "$root/out" || { echo "check-diagnostics self-test: TOY_TRACE not named"; cat "$root/out"; exit 1; }
echo "check-diagnostics self-test passed"
