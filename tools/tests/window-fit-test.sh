#!/usr/bin/env bash
# A window-fit test: on a screen of its own (a private Xvfb of the given size, with the
# given usable area, as a desktop's panels leave it), runs the program to its screenshot
# and checks that the window lies wholly inside the usable area, as the window system
# has it, and that the screenshot's bottom rows hold the hint bar. Exit 3 when there is
# no Xvfb to run (for CTest to skip).
#   Usage: window-fit-test.sh WIDTHxHEIGHT X,Y,W,H PNG -- COMMAND...
set -uo pipefail
screen=$1 area=$2 png=$3
shift 3
[ "${1:-}" = "--" ] || { echo "window-fit-test: no command after --"; exit 2; }
shift
command -v Xvfb >/dev/null && command -v xwininfo >/dev/null && command -v xprop >/dev/null ||
  { echo "window-fit-test: needs Xvfb, xwininfo and xprop"; exit 3; }
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$work"' EXIT
# The server writes its display number once it takes connections; it keeps the root
# window's properties (the work area) when the last client leaves.
Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
server=$!
until [ -s "$work/display" ]; do
  kill -0 "$server" 2>/dev/null || { cat "$work/xvfb.log"; echo "window-fit-test: Xvfb did not start"; exit 3; }
  sleep 0.05
done
export DISPLAY=":$(head -n1 "$work/display")"
IFS=, read -r ux uy uw uh <<< "$area"
xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA "$ux, $uy, $uw, $uh" || { echo "window-fit-test: no work area"; exit 1; }
rm -f "$png"
"$@" > "$work/out" 2>&1 &
program=$!
# The window's place as the window system has it, looked at while the program runs.
geometry=
while kill -0 "$program" 2>/dev/null; do
  if info=$(xwininfo -name Vantile 2>/dev/null) && grep -q "Map State: IsViewable" <<< "$info"; then
    geometry=$(awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} /^ *Width:/{w=$NF} /^ *Height:/{h=$NF}
                    END{print x, y, w, h}' <<< "$info")
    break
  fi
  sleep 0.02
done
wait "$program"
status=$?
cat "$work/out"
[ $status -eq 3 ] && exit 3
[ $status -eq 0 ] || { echo "window-fit-test: the program ended with status $status"; exit 1; }
[ -n "$geometry" ] || { echo "window-fit-test: the window was never seen on the screen"; exit 1; }
read -r x y w h <<< "$geometry"
echo "window-fit-test: usable area ${uw}x${uh}+${ux}+${uy}, window ${w}x${h}+${x}+${y}"
if [ "$x" -lt "$ux" ] || [ "$y" -lt "$uy" ] || [ $((x + w)) -gt $((ux + uw)) ] || [ $((y + h)) -gt $((uy + uh)) ]; then
  echo "window-fit-test: the window does not lie inside the usable area"; exit 1
fi
[ -s "$png" ] || { echo "window-fit-test: no screenshot at $png"; exit 1; }
# The hint bar: the bottom rows of the picture carry its letters (many colours, not one).
python3 - "$here/check-picture.py" "$png" "$w" "$h" <<'PY'
import importlib.util, sys
spec = importlib.util.spec_from_file_location("check_picture", sys.argv[1])
check = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check)
width, height, pixels = check.read_png(sys.argv[2])
if (width, height) != (int(sys.argv[3]), int(sys.argv[4])):
    sys.exit(f"window-fit-test: the picture is {width}x{height}, the window {sys.argv[3]}x{sys.argv[4]}")
band = set(pixels[(height - 40) * width:])
if len(band) < 8:
    sys.exit(f"window-fit-test: the bottom 40 rows hold {len(band)} colours: no hint bar")
print("window-fit-test: the window fits and its hint bar is whole")
PY
