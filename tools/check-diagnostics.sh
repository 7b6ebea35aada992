#!/usr/bin/env bash
# Fails when a source file reads an environment switch that the Diagnostics.md of its
# folder (or the nearest folder above it that has one) does not name. Every switch a
# core reads is listed beside it with what it does.
set -euo pipefail
cd "$(dirname "$0")/.."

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
[ $status -eq 0 ] && echo "diagnostics check passed"
exit $status
