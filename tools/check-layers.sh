#!/usr/bin/env bash
# Fails when a file includes a header from a layer above its own. Layers import
# downward only: emukit <- cpu, chips <- systems <- emulation (the factory) <- app.
# Each rule is "FOLDER: forbidden top-level folders"; add a rule as a layer needs one.
set -euo pipefail
cd "$(dirname "$0")/.."

rules=(
  "emukit: cpu chips systems emulation app"
  "cpu: chips systems emulation app"
  "chips: systems emulation app"
  "systems: emulation app"
  "emulation: app"
)

status=0
for rule in "${rules[@]}"; do
  folder=${rule%%:*}
  [ -d "$folder" ] || continue
  above=$(echo ${rule#*:} | tr ' ' '|')
  # Both include forms, with any spacing after the '#'.
  hits=$(grep -rnE --include='*.cpp' --include='*.hpp' --include='*.h' --include='*.c' --include='*.inc' \
    "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]($above)/" "$folder" || true)
  if [ -n "$hits" ]; then
    echo "layer check: $folder/ includes a header from a higher layer ($above):"
    echo "$hits"
    status=1
  fi
done
[ $status -eq 0 ] && echo "layer check passed"
exit $status
