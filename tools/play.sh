#!/usr/bin/env bash
# Runs the player on the demo application: installs what is missing, builds
# the player, velmkit, velmwipe, the demo writer and the driver; writes the demo
# application (tools/appwriter), packs the player with velmkit, velmwipe and
# the demo into one program (tools/velmpack.py), and runs that program under
# Wine on an Xvfb display through a driver that reports what the player does
# and quits it after a few seconds. Arguments are passed on to the player.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

bash "$root/tools/setup.sh"
cmake -S "$root" -B "$root/build/x86_64" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-x86_64-w64-mingw32.cmake" >/dev/null
cmake --build "$root/build/x86_64" -j "$(nproc)" \
  --target velmplay velmkit velmwipe velm_make_demo velm_player_driver

bin="$root/build/x86_64/bin"
play="$root/build/x86_64/play"
mkdir -p "$play"
state="$root/build/x86_64/wine"
"$root/tools/wine-run.sh" --state "$state" start
trap '"$root/tools/wine-run.sh" --state "$state" stop' EXIT

# The demo: a 640 x 480 window "Demo", a patterned backdrop and four balls
# gliding to the right in their lanes.
"$root/tools/wine-run.sh" --state "$state" "$bin/velm_make_demo.exe" \
  "Z:${play//\//\\}\\demo.dat" "Z:${play//\//\\}\\expected.bmp" >/dev/null
python3 "$root/tools/velmpack.py" --player "$bin/velmplay.exe" --out "$play/demo.exe" --app "$play/demo.dat" \
  "$bin/velmkit.dll" "$bin/velmwipe.dll"
"$root/tools/wine-run.sh" --state "$state" "$bin/velm_player_driver.exe" "Z:${play//\//\\}\\demo.exe" "$@"
