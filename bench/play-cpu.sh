#!/usr/bin/env bash
# CPU use of the app playing a game in its window: starts `vantile` straight into the
# game (under the current X display: run it under xvfb-run -a, where Mesa draws in
# software), lets it start, then reads the process's user and system time from
# /proc/PID/stat over a window and prints it as a share of one core, with the window's
# passes drawn a second (from the program's --pass-report lines).
# Usage: bench/play-cpu.sh BUILD_DIR SYSTEM FILE [SECONDS] [FIRMWARE_DIR]
#   e.g. bench/play-cpu.sh build/release nes build/release/games/vantile-demo.nes 20
#        bench/play-cpu.sh build/release c64 build/release/games/vantile-demo.prg 20 build/release/firmware/c64
# VANTILE_BIN names another program to measure, VANTILE_SIZE the window (1280x800),
# VANTILE_SETTINGS adds settings ("\"Video Smoothing\": 2").
set -euo pipefail
build=${1:?usage: play-cpu.sh BUILD_DIR SYSTEM FILE [SECONDS] [FIRMWARE_DIR]}
system=${2:?usage: play-cpu.sh BUILD_DIR SYSTEM FILE [SECONDS] [FIRMWARE_DIR]}
file=${3:?usage: play-cpu.sh BUILD_DIR SYSTEM FILE [SECONDS] [FIRMWARE_DIR]}
seconds=${4:-20}
firmware=${5:-}
home=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && { kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; }; rm -rf "$home"' EXIT
mkdir -p "$home/documents/ROMs" "$home/config/vantile"
echo "{\"Setup Done\": true${VANTILE_SETTINGS:+, $VANTILE_SETTINGS}}" > "$home/config/vantile/settings.json"
args=(--launch-system "$system" --launch-path "$(realpath "$file")" --size "${VANTILE_SIZE:-1280x800}" --pass-report)
[ -n "$firmware" ] && args+=(--bios "$(realpath "$firmware")")
XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache \
  VANTILE_DOCUMENTS=$home/documents SDL_AUDIODRIVER=dummy "${VANTILE_BIN:-$build/app/main/vantile}" "${args[@]}" \
  2>"$home/log" &
pid=$!
sleep 5  # the game's start and the first pictures
ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
passes() { { grep -o 'passes [0-9]* at [0-9.]*' "$home/log" || true; } | tail -1 | awk '{print $2, $4}'; }
hz=$(getconf CLK_TCK)
before=$(ticks); p0=$(passes); t0=$(date +%s.%N)
sleep "$seconds"
after=$(ticks); p1=$(passes); t1=$(date +%s.%N)
if grep -q "Can't play this" "$home/log"; then grep "Can't play this" "$home/log" >&2; exit 1; fi
awk -v t=$((after - before)) -v hz="$hz" -v s="$(echo "$t1 - $t0" | bc)" -v p0="${p0:-}" -v p1="${p1:-}" -v sys="$system" \
  'BEGIN { split(p0, a, " "); split(p1, b, " ");
           if (p0 == "" || p1 == "" || b[2] <= a[2]) rate = "unknown"; else rate = sprintf("%.1f", (b[1] - a[1]) / (b[2] - a[2]));
           printf "%s: %.1f%% of one core over %.1f s (%d ticks), %s passes drawn a second\n", sys, 100 * t / hz / s, s, t, rate }'
