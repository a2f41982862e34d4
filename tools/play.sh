#!/usr/bin/env bash
# Runs the player: installs what is missing, builds it, packs it with velmkit,
# velmwipe and a small application file into one program (tools/velmpack.py),
# and runs that program under Wine on an Xvfb display through a driver that
# reports what the player does and quits it after a few seconds. Arguments are
# passed on to the player.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

bash "$root/tools/setup.sh"
cmake -S "$root" -B "$root/build/x86_64" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-x86_64-w64-mingw32.cmake" >/dev/null
cmake --build "$root/build/x86_64" -j "$(nproc)" --target velmplay velmkit velmwipe velm_player_driver

bin="$root/build/x86_64/bin"
play="$root/build/x86_64/play"
mkdir -p "$play"
# The smallest application data: the wide-text magic and a 16-byte header.
printf 'PAMU\002\003\000\000\000\000\000\000\000\000\000\000' >"$play/app.dat"
python3 "$root/tools/velmpack.py" --player "$bin/velmplay.exe" --out "$play/game.exe" --app "$play/app.dat" \
  "$bin/velmkit.dll" "$bin/velmwipe.dll"

state="$root/build/x86_64/wine"
"$root/tools/wine-run.sh" --state "$state" start
trap '"$root/tools/wine-run.sh" --state "$state" stop' EXIT
"$root/tools/wine-run.sh" --state "$state" "$bin/velm_player_driver.exe" "Z:${play//\//\\}\\game.exe" "$@"
