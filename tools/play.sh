#!/usr/bin/env bash
# Plays an application with the player: the demo game, or the file named.
#
#   tools/play.sh [FILE] [PLAYER ARGUMENTS...]
#
# Installs what is missing and builds the player, velmkit, velmwipe, the demo
# writer and the driver. Without FILE it writes the demo application
# (tools/appwriter); FILE may be application data, which is packed with the
# player, velmkit.dll, velmwipe.dll and the plug-ins beside it that it lists
# (tools/velmpack.py, tools/velmplugins.py), or a packed program, which runs
# as it is. Arguments that follow (the player's switches, /R0, /DIB8, ...) go
# to the player.
#
# With a display (DISPLAY set) the player opens its window there, under Wine,
# and the command waits until the person closes it. Without one it runs on the
# Wine environment's Xvfb display through a driver that reports what the
# player does, writes a PNG screenshot of the frame into build/x86_64/play/
# and quits the player after a few seconds. A missing or damaged file gets the
# player's own message and a non-zero exit; the program packed for it is
# removed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# The player's switches are a slash and letters or digits (/R0, /DIB8, /F);
# anything else first is the file.
file=""
if [ $# -gt 0 ] && ! [[ "$1" =~ ^/[A-Za-z0-9]*$ ]]; then
  file=$1
  shift
fi

bash "$root/tools/setup.sh"
cmake -S "$root" -B "$root/build/x86_64" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-x86_64-w64-mingw32.cmake" >/dev/null
cmake --build "$root/build/x86_64" -j "$(nproc)" \
  --target velmplay velmkit velmwipe velm_make_demo velm_player_driver

bin="$root/build/x86_64/bin"
play="$root/build/x86_64/play"
mkdir -p "$play"
state="$root/build/x86_64/wine"
winpath() { local p; p=$(cd "$(dirname "$1")" && pwd)/$(basename "$1"); printf 'Z:%s' "${p//\//\\}"; }

# The files made for this run that go when it ends.
made=()
cleanup() {
  [ ${#made[@]} -eq 0 ] || rm -f "${made[@]}"
  "$root/tools/wine-run.sh" --state "$state" stop
}
"$root/tools/wine-run.sh" --state "$state" start
trap cleanup EXIT

name=demo
arguments=("$@")
if [ -z "$file" ]; then
  # The demo game: a 640 x 480 window "Demo", a catcher on the arrow keys and
  # four balls to catch.
  "$root/tools/wine-run.sh" --state "$state" "$bin/velm_make_demo.exe" \
    "$(winpath "$play/demo.dat")" "$(winpath "$play/expected.bmp")" >/dev/null
  python3 "$root/tools/velmpack.py" --player "$bin/velmplay.exe" --out "$play/demo.exe" --app "$play/demo.dat" \
    "$bin/velmkit.dll" "$bin/velmwipe.dll"
  program="$play/demo.exe"
else
  name=$(basename "$file")
  name=${name%.*}
  program="$play/$name.exe"
  if [ -f "$file" ] && [ "$(head -c 2 "$file")" = "MZ" ]; then
    # A packed program runs where it is.
    program="$(cd "$(dirname "$file")" && pwd)/$(basename "$file")"
  elif [ ! -f "$file" ]; then
    made+=("$program")
    # The player names the file it cannot open: a player without data is
    # given the file with its switch F.
    python3 "$root/tools/velmpack.py" --player "$bin/velmplay.exe" --out "$program" \
      "$bin/velmkit.dll" "$bin/velmwipe.dll"
    arguments=(/F "$(winpath "$file")" "${arguments[@]}")
  else
    made+=("$program")
    plugins=()
    folder=$(dirname "$file")
    listed=$(python3 "$root/tools/velmplugins.py" "$file" || true)
    for plugin in $listed; do
      if [ "$plugin" = "*" ]; then
        # Lists the data keeps enciphered: every plug-in beside it.
        for found in "$folder"/*.vlx "$folder"/*.mvx; do [ -f "$found" ] && plugins+=("$found"); done
      elif [ -f "$folder/$plugin" ]; then
        plugins+=("$folder/$plugin")
      else
        echo "play.sh: the application lists $plugin, which is not beside it" >&2
      fi
    done
    python3 "$root/tools/velmpack.py" --player "$bin/velmplay.exe" --out "$program" --app "$file" \
      "$bin/velmkit.dll" "$bin/velmwipe.dll" ${plugins[@]+"${plugins[@]}"}
  fi
fi

if [ -n "${DISPLAY:-}" ]; then
  # On the person's display, in a Wine environment of its own; the player's
  # messages show there too.
  desktop="$root/build/x86_64/wine-desktop"
  mkdir -p "$desktop"
  export WINEPREFIX="$desktop/prefix" WINEDEBUG=${VELM_WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml="
  wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
  echo "play.sh: playing $(basename "$program") on display $DISPLAY; close its window to end"
  code=0
  "$wine" "$program" ${arguments[@]+"${arguments[@]}"} || code=$?
  if [ -n "$file" ] && { [ ! -f "$file" ] || [ $code -ne 0 ]; }; then exit 1; fi
  exit $code
fi

shot="$play/$name.png"
code=0
"$root/tools/wine-run.sh" --state "$state" "$bin/velm_player_driver.exe" "$(winpath "$program")" \
  --screenshot "$(winpath "$shot")" ${arguments[@]+"${arguments[@]}"} || code=$?
[ -f "$shot" ] && echo "play.sh: the frame's screenshot is $shot"
exit $code
