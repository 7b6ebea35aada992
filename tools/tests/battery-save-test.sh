#!/usr/bin/env bash
# The battery save of a game that writes it at power-on (the WonderSwan demo counts its
# starts in the cartridge EEPROM), in a data folder of the test's own:
#   1. killed: the program runs until its save point has written the battery file, is
#      killed with SIGKILL 1.5 s later, and the file is on disc, whole;
#   2. a clean quit before the next save point: the game's new count is written as the
#      program ends.
# Exit 3 (no display to play on) passes through for CTest to skip.
#   Usage: battery-save-test.sh HOME PROGRAM GAME
set -uo pipefail
home=$1 program=$2 game=$3
rm -rf "$home"
export XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache VANTILE_DOCUMENTS=$home/documents
export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy
saves=$VANTILE_DOCUMENTS/Vantile/Saves
find_save() { find "$saves" -name '*.sav' -size +0 2>/dev/null | head -n1; }
count() { od -An -tu2 -N2 "$1" | tr -d ' '; }

"$program" --launch-system wonderswancolor --launch-path "$game" --size 480x300 > "$home.out" 2>&1 &
pid=$!
# Waits on the write itself: the file appearing (its save point comes 600 frames in).
save=
while kill -0 "$pid" 2>/dev/null; do
  save=$(find_save)
  [ -n "$save" ] && break
  sleep 0.05
done
if [ -z "$save" ]; then
  wait "$pid"
  status=$?
  cat "$home.out"
  [ $status -eq 3 ] && exit 3
  echo "battery-save-test: the program ended (status $status) before its battery save"
  exit 1
fi
sleep 1.5
kill -KILL "$pid"
wait "$pid" 2>/dev/null
kept=$(count "$save")
[ -n "$kept" ] || { echo "battery-save-test: after SIGKILL the battery file is empty or gone"; exit 1; }
echo "battery-save-test: after SIGKILL 1.5 s after the write, $save holds the count $kept"

# A clean quit long before the next save point (60 frames): the count the game wrote at
# its power-on is on disc all the same.
"$program" --launch-system wonderswancolor --launch-path "$game" --size 480x300 \
  --screenshot "$home/quit.png" --frames 60 > "$home.out" 2>&1
status=$?
[ $status -eq 3 ] && exit 3
[ $status -eq 0 ] || { cat "$home.out"; echo "battery-save-test: the second run ended with status $status"; exit 1; }
now=$(count "$save")
expected=$(( (kept + 1) % 65536 ))
[ "$now" = "$expected" ] || { echo "battery-save-test: after a clean quit the count is $now, not $expected"; exit 1; }
echo "battery-save-test: after a clean quit it holds $now"
