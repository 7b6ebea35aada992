#!/usr/bin/env bash
# Fails when a file includes a header from a layer it may not use. Layers import
# downward only (ARCHITECTURE.md draws them):
#   emukit <- cpu <- chips <- systems <- emulation (the factory) <- app <- tools, bench
#   emukit <- platform, achievements <- app
# and inside app/: base <- library <- achievements <- session <- shell <- screens
#   <- session/ui, screens/ui <- shell/ui <- main.
# Each rule is "FOLDER: the layers its files may include" (its own layer included). A
# file follows the rule of the deepest folder holding it, and an included header
# belongs to the layer of the deepest rule folder holding it. Every top folder with
# code has a rule: a new top folder fails until it gets one.
#
# With a configured build folder as argument it also checks CMake's target graph: no
# library or program links a library of a layer it may not include.
#   Usage: tools/check-layers.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."

low="emukit platform/resources platform/headlessgl"
rules=(
  "emukit: emukit"
  "cpu: emukit cpu"
  "chips: emukit cpu chips"
  # Resource lookup (MSX firmware) and the headless GL context (enhanced renderers) are
  # the pieces of the platform a system may use.
  "systems: $low cpu chips systems"
  "emulation: $low cpu chips systems emulation"
  "platform/resources: platform/resources"
  "platform/headlessgl: platform/headlessgl"
  "platform: emukit platform/resources platform"
  "platform/gui: emukit platform/resources platform platform/gui"
  "achievements: emukit achievements"
  "app: $low"
  "app/base: app/base"
  "app/library: emukit platform/resources platform app/base app/library"
  "app/achievements: emukit platform/resources platform achievements app/base app/library app/achievements"
  # The end-to-end test launches a game through the play session.
  "app/achievements/tests: emukit platform/resources platform achievements app/base app/library app/achievements app/session"
  "app/session: $low emulation platform app/base app/library app/achievements app/session"
  "app/shell: $low emulation platform app/base app/library app/achievements app/session app/shell"
  "app/screens: $low emulation platform app/base app/library app/achievements app/session app/shell app/screens"
  "app/session/ui: $low emulation platform platform/gui app/base app/library app/achievements app/session app/session/ui"
  "app/screens/ui: $low emulation platform platform/gui app/base app/library app/achievements app/session app/shell app/screens app/screens/ui"
  # The window tests draw with the shell's bars and faces.
  "app/screens/ui/tests: $low emulation platform platform/gui app/base app/library app/achievements app/session app/shell app/screens app/screens/ui app/shell/ui"
  "app/shell/ui: $low emulation platform platform/gui app/base app/library app/achievements app/session app/session/ui app/shell app/screens app/screens/ui app/shell/ui"
  "app/main: $low emulation platform platform/gui app/base app/library app/achievements app/session app/session/ui app/shell app/screens app/screens/ui app/shell/ui app/main"
  "tools: $low emulation platform achievements app/base app/library tools"
  "bench: *"
)

status=0
# Every top folder holding code must have a rule.
for top in */; do
  top=${top%/}
  case $top in build|build-*|cmake) continue ;; esac
  if [ -n "$(find "$top" -name '*.cpp' -print -quit)" ] && ! printf '%s\n' "${rules[@]}" | grep -q "^$top:"; then
    echo "layer check: $top/ has no rule in tools/check-layers.sh"
    status=1
  fi
done

tops=$(printf '%s\n' "${rules[@]}" | sed 's/:.*//; s#/.*##' | sort -u | tr '\n' ' ')
# file:line:include path of every include naming a project folder.
includes=$(grep -rnoE --include='*.cpp' --include='*.hpp' --include='*.h' --include='*.c' --include='*.inc' \
  '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<][^">]+' $tops \
  | sed -E 's/#[[:space:]]*include[[:space:]]*["<]//; s/:[[:space:]]*/:/2')

if ! printf '%s\n' "$includes" | awk -v rules="$(printf '%s\n' "${rules[@]}")" '
  # The deepest rule folder holding PATH, or "" when none does.
  function layer(path,    best, r) {
    best = ""
    for (r in allowed)
      if ((path == r || index(path, r "/") == 1) && length(r) > length(best)) best = r
    return best
  }
  BEGIN {
    n = split(rules, lines, "\n")
    for (i = 1; i <= n; i++) {
      split(lines[i], kv, ":")
      allowed[kv[1]] = " " kv[2] " "
    }
    bad = 0
  }
  {
    split($0, f, ":")
    file = f[1]; inc = f[3]
    to = layer(inc)
    if (to == "") next              # a system or library header, not the project
    from = layer(file)
    if (allowed[from] ~ / \* /) next
    if (index(allowed[from], " " to " ") == 0) {
      printf "layer check: %s:%s includes %s (layer %s/, not open to %s/)\n", file, f[2], inc, to, from
      bad = 1
    }
  }
  END { exit bad }'; then
  status=1
fi

# The target graph: each target's folder from where the build puts it, each link from
# CMake's graph of the build.
if [ $# -ge 1 ]; then
  build=$1
  graph=$(mktemp -d)
  trap 'rm -rf "$graph"' EXIT
  cmake --graphviz="$graph/targets.dot" "$build" > /dev/null
  ninja -C "$build" -t targets all > "$graph/outputs"
  if ! RULES="$(printf '%s\n' "${rules[@]}")" python3 - "$graph" "$build" <<'PY'
import os, re, sys, glob
graph, build = sys.argv[1], sys.argv[2]
allowed = {}
for line in os.environ["RULES"].splitlines():
    folder, _, layers = line.partition(":")
    allowed[folder.strip()] = set(layers.split())

def layer(path):
    best = ""
    for r in allowed:
        if (path == r or path.startswith(r + "/")) and len(r) > len(best):
            best = r
    return best

# Where each target lives: a library's archive or a program sits in its folder's build
# folder; a test program counts as its folder's tests/.
folder = {}
for line in open(os.path.join(graph, "outputs")):
    out = line.split(":", 1)[0]
    m = re.fullmatch(r"(.+)/lib(vantile_[A-Za-z0-9_]+)\.a", out)
    if m:
        folder[m.group(2)] = m.group(1)
        continue
    m = re.fullmatch(r"(.+)/((vantile|fuzz|bench)[A-Za-z0-9_-]*)", out)
    if m and not out.startswith("CMakeFiles") and "/CMakeFiles/" not in out:
        name = m.group(2)
        folder.setdefault(name, m.group(1) + ("/tests" if name.endswith("_tests") else ""))
# Header-only libraries have no archive: the folder of the CMakeLists that declares them.
for cm in glob.glob("**/CMakeLists.txt", recursive=True):
    if cm.startswith("build"):
        continue
    for m in re.finditer(r"add_library\((vantile_[A-Za-z0-9_]+) INTERFACE", open(cm).read()):
        folder[m.group(1)] = os.path.dirname(cm)

names = {}
edges = []
for line in open(os.path.join(graph, "targets.dot")):
    m = re.match(r'\s*"(node\d+)" \[ label = "([^"]+)"', line)
    if m:
        names[m.group(1)] = m.group(2)
    m = re.match(r'\s*"(node\d+)" -> "(node\d+)"', line)
    if m:
        edges.append((m.group(1), m.group(2)))
bad = 0
for a, b in edges:
    ta, tb = names.get(a), names.get(b)
    if ta not in folder or tb not in folder:
        continue
    # The test programs' shared precompiled headers (one unoptimised, one for the programs
    # running heavy code) hold only GoogleTest and the standard library: open to every
    # layer, wherever the build happens to put them.
    if tb in ("vantile_test_pch", "vantile_test_pch_optimised"):
        continue
    la, lb = layer(folder[ta]), layer(folder[tb])
    if not la or "*" in allowed[la] or not lb:
        continue
    if lb not in allowed[la] and lb != la:
        print(f"layer check: target {ta} ({folder[ta]}/) links {tb} (layer {lb}/, not open to {la}/)")
        bad = 1
sys.exit(bad)
PY
  then
    status=1
  fi
fi
[ $status -eq 0 ] && echo "layer check passed"
exit $status
