#!/usr/bin/env bash
# Fails when a source file reads an environment switch that the Diagnostics.md of its
# folder (or the nearest folder above it that has one) does not name, and when a
# Diagnostics.md names a switch that nothing reads. Every switch a core reads is listed
# beside it with what it does, and every listed one exists.
#   Usage: tools/check-diagnostics.sh [SOURCE_ROOT]   (default: this checkout)
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

status=0
while IFS=: read -r file name; do
  dir=$(dirname "$file")
  list=""
  while [ "$dir" != "." ]; do
    if [ -f "$dir/Diagnostics.md" ]; then list="$dir/Diagnostics.md"; break; fi
    dir=$(dirname "$dir")
  done
  if [ -z "$list" ]; then
    echo "diagnostics check: $file reads $name but no Diagnostics.md lists its folder's switches"
    status=1
  elif ! grep -q "\`$name\`" "$list"; then
    echo "diagnostics check: $file reads $name, not listed in $list"
    status=1
  fi
done < <(grep -rnE --include='*.cpp' --include='*.hpp' --exclude-dir=tests --exclude-dir=fuzz --exclude-dir=testing \
           'getenv\(|[eE]nv[A-Za-z]*\("|From\("|parseRange\("' emukit cpu chips systems emulation \
         | grep -oE '^[^:]+|"[A-Z][A-Z0-9]*_[A-Z0-9_]+"' \
         | awk '/^"/ { gsub("\"", ""); print file ":" $0; next } { file = $0 }' | sort -u)

# Each switch a list names (a table row's first cell) is read in the list's system (the
# folder under systems/, or the list's own top folder) or in the shared layers below it,
# tests included: quoted whole, or as the suffix of a prefix a bus hands to a shared
# processor (`diagnosticPrefix = "SAT_"` there, `env("PCSAMPLE")` in the processor).
while IFS= read -r list; do
  dir=$(dirname "$list")
  case "$dir" in
    systems/*) scope=$(echo "$dir" | cut -d/ -f1-2) ;;
    *) scope=$(echo "$dir" | cut -d/ -f1) ;;
  esac
  scopes=$(for d in "$scope" emukit cpu chips; do [ -d "$d" ] && echo "$d"; done | sort -u)
  for name in $(grep -oE '^\| *`[A-Z][A-Z0-9]*_[A-Z0-9_]+`' "$list" | grep -oE '[A-Z][A-Z0-9]*_[A-Z0-9_]+' | sort -u); do
    # shellcheck disable=SC2086
    grep -rqF --include='*.cpp' --include='*.hpp' "\"$name\"" $scopes && continue
    found=""
    # shellcheck disable=SC2086
    for prefix in $(grep -rhoE --include='*.cpp' --include='*.hpp' 'diagnosticPrefix = "[A-Z0-9_]+"' $scopes |
                    grep -oE '"[A-Z0-9_]+"' | tr -d '"' | sort -u); do
      case "$name" in
        "$prefix"?*) grep -rqF --include='*.cpp' --include='*.hpp' "\"${name#"$prefix"}\"" $scopes && found=1 ;;
      esac
    done
    if [ -z "$found" ]; then
      echo "diagnostics check: $list lists $name, which nothing in $scope/ or the shared layers reads"
      status=1
    fi
  done
done < <(find emukit cpu chips systems -name Diagnostics.md 2>/dev/null | sort)
[ $status -eq 0 ] && echo "diagnostics check passed"
exit $status
