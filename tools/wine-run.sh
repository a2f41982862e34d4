#!/usr/bin/env bash
# Runs Windows test programs under Wine, in a Wine environment of the build's own:
# a private prefix, an Xvfb display, WINEDEBUG=-all (or $VELM_WINEDEBUG, to see
# Wine's own messages while looking into a failure), an ALSA configuration whose
# default PCM is the null device, a persistent wineserver and a desktop kept
# open from start to stop.
#
#   wine-run.sh --state DIR start        boot the environment (before ctest); it
#                                        runs until stopped
#   wine-run.sh --state DIR stop         stop the wineserver and Xvfb it started
#   wine-run.sh --state DIR running      exit code 0 when the environment runs
#   wine-run.sh --state DIR use PID      the process PID uses the environment:
#                                        booted when it does not run
#   wine-run.sh --state DIR release PID  its use ends: an environment booted by
#                                        use stops when no living user is left
#   wine-run.sh --state DIR PROGRAM ARGS run one program (CMAKE_CROSSCOMPILING_EMULATOR)
#
# Start, stop, use and release take their turns (the lock $DIR/lock). SIGINT or
# SIGTERM during a start ends it with code 130, stopping what it had started.
set -u

usage="usage: wine-run.sh --state DIR start|stop|running|use PID|release PID|PROGRAM [ARGS]"
case "${1:-}" in -h|--help) echo "$usage"; exit 0 ;; esac
[ "${1:-}" = "--state" ] && [ -n "${2:-}" ] || { echo "$usage" >&2; exit 2; }
STATE=$2
mkdir -p "$STATE"
STATE=$(cd "$STATE" && pwd)
shift 2

WINE=$(command -v wine64 || echo /usr/lib/wine/wine64)
WINESERVER=$(command -v wineserver || echo /usr/lib/wine/wineserver)

setup_env() {
  export WINEPREFIX="$STATE/prefix"
  export WINEDEBUG=${VELM_WINEDEBUG:--all}
  export WINEDLLOVERRIDES="mscoree,mshtml="
  export HOME="$STATE/home"
  [ -f "$STATE/display" ] && export DISPLAY=":$(cat "$STATE/display")"
}

xvfb_running() {
  [ -f "$STATE/xvfb.pid" ] && kill -0 "$(cat "$STATE/xvfb.pid")" 2>/dev/null
}

# The Xvfb process that listens on the socket of display $1, or nothing.
display_server() {
  local inode pid fd
  inode=$(awk -v path="/tmp/.X11-unix/X$1" '$8 == path || $8 == "@" path { print $7; exit }' /proc/net/unix)
  [ -n "$inode" ] || return 0
  for pid in $(pgrep -x Xvfb); do
    for fd in "/proc/$pid/fd/"*; do
      if [ "$(readlink "$fd" 2>/dev/null)" = "socket:[$inode]" ]; then
        echo "$pid"
        return 0
      fi
    done
  done
}

# Starts Xvfb; true once it accepts connections, with its display number in
# $STATE/display and its process in $STATE/xvfb.pid. Xvfb picks a free display
# number itself and writes it to the file once it accepts connections. The X
# server takes its lock file atomically, so runs starting at the same moment
# never share a display (looking for a free lock file first and then starting
# on that number was a race).
start_xvfb() {
  rm -f "$STATE/display" "$STATE/display.new" "$STATE/xvfb.pid"
  setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp \
    3>"$STATE/display.new" </dev/null >/dev/null 2>&1 9>&- &
  xvfb_starter=$!
  local starter=$xvfb_starter n="" pid="" gone=0
  # The number is complete once its line has ended; the file may not even
  # exist yet when the wait begins. The process started here need not be the
  # server (setsid forks when it leads its process group), so its end alone
  # does not end the wait: the wait ends on the number, five seconds after
  # the starter ended without one, or after a minute.
  for _ in $(seq 600); do
    if [ -s "$STATE/display.new" ] && [ "$(wc -l < "$STATE/display.new")" -ge 1 ]; then
      n=$(head -n 1 "$STATE/display.new")
      case "$n" in ''|*[!0-9]*) n="" ;; esac
      break
    fi
    if ! kill -0 "$starter" 2>/dev/null; then
      gone=$((gone + 1))
      [ "$gone" -gt 50 ] && break
    fi
    sleep 0.1
  done
  # The server's own process: the one started here while it runs, else the
  # one that holds the display's socket.
  if [ -n "$n" ]; then
    if kill -0 "$starter" 2>/dev/null; then pid=$starter; else pid=$(display_server "$n"); fi
  fi
  rm -f "$STATE/display.new"
  if [ -z "$n" ] || [ -z "$pid" ]; then
    kill "$starter" 2>/dev/null
    xvfb_starter=""
    return 1
  fi
  echo "$pid" > "$STATE/xvfb.pid"
  echo "$n" > "$STATE/display"
  xvfb_starter=""
}

# One of Wine's set-up programs, detached (its own session, no inherited
# descriptors: Wine's services outlive the boot and would otherwise hold a
# test runner's output pipe or the lock open). Waited for as a child, so that
# SIGINT or SIGTERM ends the wait at once.
detached() {
  setsid "$@" </dev/null >/dev/null 2>&1 9>&- &
  wait $!
}

start_env() {
  mkdir -p "$STATE/home"
  # The default PCM of ALSA is the null device, so sound output opens without a card.
  cat > "$STATE/home/.asoundrc" <<'ASOUND'
pcm.!default { type null }
ctl.!default { type hw card 0 }
ASOUND
  if ! xvfb_running; then
    local tries=0
    until start_xvfb; do
      tries=$((tries + 1))
      if [ "$tries" -ge 3 ]; then
        echo "wine-run.sh: Xvfb did not start" >&2
        exit 1
      fi
    done
  fi
  setup_env
  detached "$WINESERVER" -p
  detached "$WINE" wineboot -i
  # A program that faults ends at once instead of waiting in the debugger.
  detached "$WINE" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
    /v Debugger /t REG_SZ /d '' /f
  # Xvfb runs no window manager: windows left unmanaged are hidden at once
  # instead of after Wine's 2 s wait for a manager that never answers.
  detached "$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f
  keep_desktop
  touch "$STATE/booted"
}

# The desktop stays open, with its window's manager (explorer) started here,
# for the whole session. Otherwise the first program that opens a window starts
# explorer, which inherits that program's error output and process group: the
# program's output stays open while any other program uses the desktop (ctest
# then times out a test that passed), and when ctest kills that test, explorer
# dies with it and every window and dialog made after comes back null. Between
# programs, too, a desktop closes a second after its last user leaves, and a
# program starting then can lose it. A user of the desktop that only waits (cmd
# reading a pipe that never delivers) keeps it; rundll32 asking for the desktop
# window starts explorer, detached.
keep_desktop() {
  if [ -f "$STATE/desktop-keeper.pid" ] && kill -0 "$(cat "$STATE/desktop-keeper.pid")" 2>/dev/null; then
    return
  fi
  rm -f "$STATE/desktop-keeper.fifo"
  mkfifo "$STATE/desktop-keeper.fifo"
  setsid "$WINE" cmd.exe /c "set /p keep=" <>"$STATE/desktop-keeper.fifo" >/dev/null 2>&1 9>&- &
  echo $! > "$STATE/desktop-keeper.pid"
  detached "$WINE" rundll32.exe user32.dll,GetDesktopWindow
}

stop_env() {
  if [ -d "$STATE/prefix" ]; then
    setup_env
    "$WINESERVER" -k </dev/null >/dev/null 2>&1 || true
  fi
  rm -f "$STATE/desktop-keeper.pid" "$STATE/desktop-keeper.fifo"
  if [ -f "$STATE/xvfb.pid" ]; then
    kill "$(cat "$STATE/xvfb.pid")" 2>/dev/null || true
    rm -f "$STATE/xvfb.pid"
  fi
  rm -f "$STATE/booted" "$STATE/display"
}

running() { [ -f "$STATE/booted" ] && xvfb_running; }

# Waits for the lock, at most five minutes (a start under a loaded machine
# takes well under that); in a child, so that a signal ends the wait. The
# lock belongs to the open file, which this shell keeps until it ends.
waiter=""
take_lock() {
  exec 9>"$STATE/lock"
  flock -w 300 9 &
  waiter=$!
  if ! wait "$waiter"; then
    echo "wine-run.sh: the Wine environment in $STATE stayed locked for 5 minutes" >&2
    exit 1
  fi
  waiter=""
}

# A start that SIGINT or SIGTERM cut short stops what it had started: Xvfb
# (also one that has not yet said its display), Wine's processes, and a
# prefix this start made. An environment that ran before it is left alone.
starting=0
made_prefix=0
xvfb_starter=""
interrupted() {
  trap '' INT TERM
  [ -z "$waiter" ] || kill "$waiter" 2>/dev/null
  if [ "$starting" = 1 ]; then
    [ -z "$xvfb_starter" ] || kill "$xvfb_starter" 2>/dev/null
    if [ -s "$STATE/display.new" ]; then
      local server
      server=$(display_server "$(head -n 1 "$STATE/display.new")")
      [ -z "$server" ] || kill "$server" 2>/dev/null
    fi
    rm -f "$STATE/display.new"
    stop_env
    if [ "$made_prefix" = 1 ]; then rm -rf "$STATE/prefix"; fi
  fi
  echo "wine-run.sh: interrupted" >&2
  exit 130
}

# Boots the environment unless it runs; true when it was booted here.
boot() {
  running && return 1
  starting=1
  [ -d "$STATE/prefix" ] || made_prefix=1
  start_env
  starting=0
  return 0
}

# The users of an environment booted by `use`, one file per process (named by
# its id, holding its start time, so that a later process with the same id is
# not taken for it). An environment booted by `start` has no such folder: it
# runs until stopped.
users="$STATE/users"
start_time() { [ -r "/proc/$1/stat" ] && awk '{ sub(/.*\) /, ""); print $20 }' "/proc/$1/stat"; }
alive() { [ -n "$(start_time "$1")" ] && [ "$(start_time "$1")" = "$(cat "$users/$1" 2>/dev/null)" ]; }
prune_users() {
  local user
  for user in "$users"/*; do
    [ -e "$user" ] || continue
    alive "$(basename "$user")" || rm -f "$user"
  done
}

case "${1:-}" in
  start|stop|use|release)
    trap interrupted INT TERM
    take_lock ;;
esac
case "${1:-}" in
  start)
    boot || start_env
    rm -rf "$users" ;;
  stop)
    stop_env
    rm -rf "$users" ;;
  use|release)
    user=${2:-}
    case "$user" in ''|*[!0-9]*) echo "$usage" >&2; exit 2 ;; esac
    if [ "$1" = use ]; then
      if boot; then mkdir -p "$users"; fi
      if [ -d "$users" ]; then
        time=$(start_time "$user")
        [ -n "$time" ] || { echo "wine-run.sh: no process $user" >&2; exit 1; }
        echo "$time" > "$users/$user"
      fi
    elif [ -d "$users" ]; then
      rm -f "$users/$user"
      prune_users
      if [ -z "$(ls -A "$users")" ]; then
        stop_env
        rm -rf "$users"
      fi
    fi ;;
  running) running ;;
  "") echo "wine-run.sh: no program given" >&2; exit 2 ;;
  *)
    # Booting inside a test runner would leave Wine's services holding its
    # output pipe, so the environment must have been started beforehand.
    if [ ! -f "$STATE/booted" ]; then
      echo "wine-run.sh: the Wine environment is not started; run: $0 --state $STATE start" >&2
      exit 1
    fi
    setup_env
    exec "$WINE" "$@"
    ;;
esac
