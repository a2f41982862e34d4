#!/usr/bin/env bash
# Plays an application with the player: the demo game, or the file named.
#
#   tools/play.sh [--seconds N] [FILE] [PLAYER SWITCHES...]
#   tools/play.sh [--seconds N] -- FILE [PLAYER SWITCHES...]
#   tools/play.sh --help
#
# Installs what is missing and builds the player, velmkit, velmwipe, the demo
# writer and the driver. Without FILE it writes the demo application
# (tools/appwriter); FILE may be application data, which is packed with the
# player, velmkit.dll, velmwipe.dll and the plug-ins beside it that it lists
# (tools/velmpack.py, tools/velmplugins.py), or a packed program, which runs
# as it is. The player's switches that follow (/R0, /DIB8, ...) go to
# the player; --seconds N may follow the file too. A file whose name begins
# with a dash is named after -- (or is taken as the file when it exists);
# any other word that begins with a dash before the file is refused.
#
# With a display (DISPLAY set) the player opens its window there, under Wine,
# and the command waits until the person closes it. Without one it runs on the
# Wine environment's Xvfb display through a driver that reports what the
# player does and every box it shows (answering it), writes a PNG screenshot
# of the frame into build/x86_64/play/ and quits the player N seconds (3)
# after its window opened. Either way the driver reports how the player ended,
# and a run that fails ends with a line that says why. A missing or damaged
# file gets the player's own message and a non-zero exit. Wine's own messages
# go to the Wine environment's log (wine.log in its folder). Ctrl-C, SIGINT
# or SIGTERM, at any moment, ends the command with code 130, the player and
# whatever the command started ended and what it wrote removed. Plays may run
# at once: each works in a folder of its own, and the Wine environment a play
# started stops when the last play using it ends (one started beforehand, the
# test command's, stays). The build is build/x86_64 unless VELM_PLAY_BUILD
# names another folder, the Wine environment BUILD/wine unless VELM_PLAY_WINE
# names another (on a display: that folder's name followed by -desktop); it
# builds with VELM_JOBS jobs, or as many as the processors it may use
# (tools/commands.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# A script that starts this command in the background hands it SIGINT
# ignored (the shell's rule for a background job without job control), and a
# signal ignored on entry cannot be trapped: the command starts again with
# SIGINT and SIGTERM at their defaults, so that they end it however it was
# started.
ignored=$(awk '/^SigIgn:/ { print $2 }' /proc/$$/status)
if (( 0x$ignored & 0x4002 )); then
  exec env --default-signal=INT,TERM bash "$0" "$@"
fi

source "$root/tools/commands.sh"

usage_hint() { echo "play.sh: $1 (see --help)" >&2; exit 2; }

seconds=""
file=""
have_file=0
literal=0
arguments=()
while [ $# -gt 0 ]; do
  if [ "$literal" = 0 ]; then
    case "$1" in
      --seconds)
        [ $# -ge 2 ] && [[ "$2" =~ ^[0-9]+$ ]] || usage_hint "--seconds takes a number of seconds"
        seconds=$2
        shift 2
        continue ;;
      --)
        literal=1
        shift
        continue ;;
    esac
  fi
  if [ "$have_file" = 1 ]; then
    arguments+=("$1")
  elif [ "$literal" = 1 ]; then
    file=$1
    have_file=1
  else
    case "$1" in
      -h|--help) velm_usage "$root/tools/play.sh"; exit 0 ;;
      --*) usage_hint "unknown option $1" ;;
      -*)
        [ -f "$1" ] || usage_hint "unknown option $1 (a file whose name begins with a dash: -- $1; the player's switches follow the file)"
        file=$1
        have_file=1 ;;
      *)
        # The player's switches are a slash and letters or digits (/R0,
        # /DIB8, /F); anything else first is the file.
        if [[ "$1" =~ ^/[A-Za-z0-9]*$ ]]; then
          have_file=1
          arguments+=("$1")
        else
          file=$1
          have_file=1
        fi ;;
    esac
  fi
  shift
done

build=${VELM_PLAY_BUILD:-$root/build/x86_64}
state=${VELM_PLAY_WINE:-$build/wine}
bin="$build/bin"
play="$build/play"

# Every step runs as a job of its own process group, waited for, so that a
# signal reaches the command at once, whatever step runs: the command passes
# it on as SIGINT to the step's whole group (the driver ends the player and
# removes what it left), waits for the step to end (a minute at most) and
# ends with code 130.
set -m
step_pid=""
# With --log first, the step's error output goes to the Wine environment's
# log $log (only the step's: the command's own lines, also those of a
# signal's trap, stay).
step() {
  if [ "$1" = --log ]; then
    shift
    "$@" <&0 2>>"$log" &
  else
    "$@" <&0 &
  fi
  step_pid=$!
  local code=0
  wait "$step_pid" || code=$?
  step_pid=""
  return "$code"
}
interrupted() {
  trap '' INT TERM
  if [ -n "$step_pid" ]; then
    kill -INT -- "-$step_pid" 2>/dev/null || true
    for _ in $(seq 600); do
      kill -0 "$step_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL -- "-$step_pid" 2>/dev/null || true
    wait "$step_pid" 2>/dev/null || true
  fi
  echo "play.sh: interrupted" >&2
  exit 130
}
trap interrupted INT TERM

# What this play made goes when it ends: its folder, and its use of the
# Wine environment.
work=""
using=0
cleanup() {
  local code=$?
  trap '' INT TERM
  [ -z "$work" ] || rm -rf "$work"
  if [ "$using" = 1 ]; then "$root/tools/wine-run.sh" --state "$state" release $$ || true; fi
  return "$code"
}
trap cleanup EXIT

step bash "$root/tools/setup.sh"
# Plays of one build run their builds one at a time.
mkdir -p "$build" "$play"
exec 8>"$build/.play-build.lock"
step flock 8
step cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-x86_64-w64-mingw32.cmake" >/dev/null 8>&-
step cmake --build "$build" -j "$(velm_jobs)" \
  --target velmplay velmkit velmwipe velm_make_demo velm_player_driver 8>&-
exec 8>&-

# This play's own folder: its packed program, the demo's data and the
# screenshot, moved beside the others once written.
work=$(mktemp -d "$play/.play.XXXXXX")
# A path as Wine names it (drive Z: is the root), also for a file or folder
# that does not exist.
winpath() { local p; p=$(realpath -m -- "$1"); printf 'Z:%s' "${p//\//\\}"; }

if [ -n "${DISPLAY:-}" ]; then
  # On the person's display, in a Wine environment of its own.
  desktop="$state-desktop"
  mkdir -p "$desktop"
  log="$desktop/wine.log"
  export WINEPREFIX="$desktop/prefix" WINEDEBUG=${VELM_WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml="
  wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
  run=("$wine")
else
  log="$state/wine.log"
  using=1
  step "$root/tools/wine-run.sh" --state "$state" use $$
  run=("$root/tools/wine-run.sh" --state "$state")
fi

name=demo
pack=(python3 "$root/tools/velmpack.py" --player "$bin/velmplay.exe")
if [ -z "$file" ]; then
  # The demo game: a 640 x 480 window "Demo", a catcher on the arrow keys and
  # four balls to catch.
  step --log "${run[@]}" "$bin/velm_make_demo.exe" "$(winpath "$work/demo.dat")" "$(winpath "$work/expected.bmp")" \
    >/dev/null
  program="$work/demo.exe"
  step "${pack[@]}" --out "$program" --app "$work/demo.dat" "$bin/velmkit.dll" "$bin/velmwipe.dll"
else
  # Named by its absolute path, no tool takes the file for an option.
  file=$(realpath -m -- "$file")
  name=$(basename -- "$file")
  name=${name%.*}
  program="$work/$name.exe"
  if [ -f "$file" ] && [ "$(head -c 2 -- "$file")" = "MZ" ]; then
    # A packed program runs where it is.
    program=$file
  elif [ ! -f "$file" ]; then
    # The player names the file it cannot open: a player without data is
    # given the file with its switch F.
    step "${pack[@]}" --out "$program" "$bin/velmkit.dll" "$bin/velmwipe.dll"
    arguments=(/F "$(winpath "$file")" ${arguments[@]+"${arguments[@]}"})
  else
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
    step "${pack[@]}" --out "$program" --app "$file" "$bin/velmkit.dll" "$bin/velmwipe.dll" \
      ${plugins[@]+"${plugins[@]}"}
  fi
fi

code=0
verdict="$work/verdict"
if [ -n "${DISPLAY:-}" ]; then
  echo "play.sh: playing $(basename -- "$program") on display $DISPLAY; close its window to end"
  step --log "${run[@]}" "$bin/velm_player_driver.exe" --until-closed --verdict "$(winpath "$verdict")" \
    "$(winpath "$program")" ${arguments[@]+"${arguments[@]}"} || code=$?
else
  # A screenshot of an earlier run is not this run's.
  shot="$play/$name.png"
  rm -f "$shot"
  step --log "${run[@]}" "$bin/velm_player_driver.exe" ${seconds:+--seconds "$seconds"} \
    --screenshot "$(winpath "$work/$name.png")" --verdict "$(winpath "$verdict")" \
    "$(winpath "$program")" ${arguments[@]+"${arguments[@]}"} || code=$?
  if [ -f "$work/$name.png" ]; then
    mv -f "$work/$name.png" "$shot"
    echo "play.sh: the frame's screenshot is $shot"
  fi
fi
if [ "$code" = 130 ]; then
  echo "play.sh: interrupted" >&2
elif [ "$code" != 0 ]; then
  reason="the driver ended with code $code (Wine's own messages: $log)"
  [ ! -s "$verdict" ] || reason=$(head -n 1 "$verdict")
  echo "play.sh: the play fails: $reason" >&2
fi
exit "$code"
