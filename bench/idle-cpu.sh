#!/usr/bin/env bash
# CPU use of the app resting on its home screen: starts `vantile` on a demo library in a
# scratch home (under the current X display), lets it settle, then reads the process's
# user and system time from /proc/PID/stat over a window and prints it as a share of one
# core. Usage: bench/idle-cpu.sh BUILD_DIR [SECONDS]   (run under xvfb-run -a; VANTILE_BIN
# names another program to measure, VANTILE_ARGS adds arguments: "--frames 1000000"
# draws every frame as the loop did before it waited on events)
set -euo pipefail
build=${1:?usage: idle-cpu.sh BUILD_DIR [SECONDS]}
seconds=${2:-10}
home=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$home"' EXIT
mkdir -p "$home/documents/ROMs/nes" "$home/config/vantile"
cp "$build/games/vantile-demo.nes" "$home/documents/ROMs/nes/Vantile Demo.nes" 2>/dev/null ||
  find "$build/games" -name '*.nes' -exec cp {} "$home/documents/ROMs/nes/" \; -quit
echo '{"Setup Done": true}' > "$home/config/vantile/settings.json"
XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache \
  VANTILE_DOCUMENTS=$home/documents SDL_AUDIODRIVER=dummy "${VANTILE_BIN:-$build/app/main/vantile}" ${VANTILE_ARGS:-} 2>/dev/null &
pid=$!
sleep 6  # the scan, the first pictures and the settle time
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
hz=$(getconf CLK_TCK)
before=$(ticks)
sleep "$seconds"
after=$(ticks)
awk -v t=$((after - before)) -v hz="$hz" -v s="$seconds" \
  'BEGIN { printf "idle home screen: %.1f%% of one core over %d s (%d ticks)\n", 100 * t / hz / s, s, t }'
