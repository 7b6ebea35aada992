#!/usr/bin/env bash
# Installs what is missing, builds the program and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
export CCACHE_BASEDIR="$PWD"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$(nproc)"
# Until the play screen lands, the main job is the headless runner on the stub core:
# 120 frames of the test picture, the last one written as a PNG.
build/release/tools/vantile-run --stub nes --frames 120 --input "0:0:0x10" --png build/stub.png
echo "The picture is in $PWD/build/stub.png"
