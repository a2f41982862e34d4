#!/usr/bin/env bash
# Runs the player: installs what is missing, builds it and starts velmplay.exe
# under Wine on an Xvfb display, passing on the arguments.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

bash "$root/tools/setup.sh"
cmake -S "$root" -B "$root/build/x86_64" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-x86_64-w64-mingw32.cmake" >/dev/null
cmake --build "$root/build/x86_64" -j "$(nproc)" --target velmplay velmkit velmwipe

state="$root/build/x86_64/wine"
"$root/tools/wine-run.sh" --state "$state" start
trap '"$root/tools/wine-run.sh" --state "$state" stop' EXIT
"$root/tools/wine-run.sh" --state "$state" "$root/build/x86_64/bin/velmplay.exe" "$@"
