#!/usr/bin/env bash
# Plays an application with the player: the demo game, or the file named.
#
#   tools/play.sh [--seconds N] [FILE] [PLAYER SWITCHES...]
#   tools/play.sh --help
#
# Installs what is missing and builds the player, velmkit, velmwipe, the demo
# writer and the driver. Without FILE it writes the demo application
# (tools/appwriter); FILE may be application data, which is packed with the
# player, velmkit.dll, velmwipe.dll and the plug-ins beside it that it lists
# (tools/velmpack.py, tools/velmplugins.py), or a packed program, which runs
# as it is. The player's switches that follow (/R0, /DIB8, ...) go to
# the player.
#
# With a display (DISPLAY set) the player opens its window there, under Wine,
# and the command waits until the person closes it. Without one it runs on the
# Wine environment's Xvfb display through a driver that reports what the
# player does and every box it shows (answering it), writes a PNG screenshot
# of the frame into build/x86_64/play/ and quits the player N seconds (3)
# after its window opened. Either way the driver reports how the player ended.
# A missing or damaged file gets the player's own message and a non-zero exit;
# the program packed for it is removed. Ctrl-C ends the player and removes
# what it left. The build is build/x86_64 unless VELM_PLAY_BUILD names another
# folder; it builds with VELM_JOBS jobs, or as many as the processors it may
# use (tools/commands.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

source "$root/tools/commands.sh"

seconds=""
while [ $# -gt 0 ]; do
  case "$1" in
    -h|--help) velm_usage "$root/tools/play.sh"; exit 0 ;;
    --seconds)
      [ $# -ge 2 ] && [[ "$2" =~ ^[0-9]+$ ]] || { echo "play.sh: --seconds takes a number of seconds" >&2; exit 2; }
      seconds=$2
      shift 2 ;;
    --) shift; break ;;
    --*) echo "play.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
    *) break ;;
  esac
done

# The player's switches are a slash and letters or digits (/R0, /DIB8, /F);
# anything else first is the file.
file=""
if [ $# -gt 0 ] && ! [[ "$1" =~ ^/[A-Za-z0-9]*$ ]]; then
  file=$1
  shift
fi

bash "$root/tools/setup.sh"
build=${VELM_PLAY_BUILD:-$root/build/x86_64}
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-x86_64-w64-mingw32.cmake" >/dev/null
cmake --build "$build" -j "$(velm_jobs)" --target velmplay velmkit velmwipe velm_make_demo velm_player_driver

bin="$build/bin"
play="$build/play"
mkdir -p "$play"
state="$build/wine"
# A path as Wine names it (drive Z: is the root), also for a file or folder
# that does not exist.
winpath() { local p; p=$(realpath -m -- "$1"); printf 'Z:%s' "${p//\//\\}"; }

# The files made for this run go when it ends, and the Wine environment when
# this run started it (one already running, the test command's, stays).
made=()
started=0
cleanup() {
  [ ${#made[@]} -eq 0 ] || rm -f "${made[@]}"
  [ "$started" = 0 ] || "$root/tools/wine-run.sh" --state "$state" stop
}
trap cleanup EXIT
# Ctrl-C reaches the command running at the time; the driver ends the player
# and removes what it left before it ends.
trap 'exit 130' INT

if [ -n "${DISPLAY:-}" ]; then
  # On the person's display, in a Wine environment of its own.
  desktop="$build/wine-desktop"
  mkdir -p "$desktop"
  export WINEPREFIX="$desktop/prefix" WINEDEBUG=${VELM_WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml="
  wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
  run() { "$wine" "$@"; }
elif "$root/tools/wine-run.sh" --state "$state" running; then
  run() { "$root/tools/wine-run.sh" --state "$state" "$@"; }
else
  started=1
  "$root/tools/wine-run.sh" --state "$state" start
  run() { "$root/tools/wine-run.sh" --state "$state" "$@"; }
fi

name=demo
arguments=("$@")
pack=(python3 "$root/tools/velmpack.py" --player "$bin/velmplay.exe")
if [ -z "$file" ]; then
  # The demo game: a 640 x 480 window "Demo", a catcher on the arrow keys and
  # four balls to catch.
  run "$bin/velm_make_demo.exe" "$(winpath "$play/demo.dat")" "$(winpath "$play/expected.bmp")" >/dev/null
  program="$play/demo.exe"
  made+=("$program")
  "${pack[@]}" --out "$program" --app "$play/demo.dat" "$bin/velmkit.dll" "$bin/velmwipe.dll"
else
  name=$(basename -- "$file")
  name=${name%.*}
  program="$play/$name.exe"
  if [ -f "$file" ] && [ "$(head -c 2 -- "$file")" = "MZ" ]; then
    # A packed program runs where it is.
    program=$(realpath -- "$file")
  elif [ ! -f "$file" ]; then
    made+=("$program")
    # The player names the file it cannot open: a player without data is
    # given the file with its switch F.
    "${pack[@]}" --out "$program" "$bin/velmkit.dll" "$bin/velmwipe.dll"
    arguments=(/F "$(winpath "$file")" "${arguments[@]}")
  else
    made+=("$program")
    folder=$(dirname -- "$file")
    plugins=()
    listed=()
    lister=0
    names=$(python3 "$root/tools/velmplugins.py" "$file") || lister=$?
    [ -z "$names" ] || mapfile -t listed <<<"$names"
    for plugin in ${listed[@]+"${listed[@]}"}; do
      if [ -f "$folder/$plugin" ]; then
        plugins+=("$folder/$plugin")
      else
        echo "play.sh: the application lists $plugin, which is not beside it" >&2
      fi
    done
    # A list the data keeps enciphered names nothing to pack; the player,
    # which cannot read it either, shows what it does with such data.
    if [ "$lister" = 3 ]; then echo "play.sh: no plug-in is packed for a list that cannot be read" >&2; fi
    "${pack[@]}" --out "$program" --app "$file" "$bin/velmkit.dll" "$bin/velmwipe.dll" ${plugins[@]+"${plugins[@]}"}
  fi
fi

code=0
if [ -n "${DISPLAY:-}" ]; then
  echo "play.sh: playing $(basename -- "$program") on display $DISPLAY; close its window to end"
  run "$bin/velm_player_driver.exe" --until-closed "$(winpath "$program")" ${arguments[@]+"${arguments[@]}"} || code=$?
else
  # A screenshot of an earlier run is not this run's.
  shot="$play/$name.png"
  rm -f "$shot"
  run "$bin/velm_player_driver.exe" ${seconds:+--seconds "$seconds"} --screenshot "$(winpath "$shot")" \
    "$(winpath "$program")" ${arguments[@]+"${arguments[@]}"} || code=$?
  if [ -f "$shot" ]; then echo "play.sh: the frame's screenshot is $shot"; fi
fi
exit $code
