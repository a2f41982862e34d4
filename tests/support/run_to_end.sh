#!/usr/bin/env bash
# ctest's runner of every test program (the tests' cross-compiling emulator):
#   run_to_end.sh EMULATOR... PROGRAM [ARGS]
# runs the program and passes it only when it printed the test runner's end
# line (support/test_main.cpp), faulted no more after it, and exited with 0.
# A program that dies before its end fails even when its exit code says 0, as
# Wine's can after a stack overflow. Output is passed through as it comes.
#
# A program that ended without the runner's start line never reached its
# tests: Wine did not bring it up (seen once in many runs, when several
# programs start at the same moment on a busy machine, with nothing printed).
# It runs once more, with Wine's error messages on so that a failure to load
# says why; the second run's outcome holds.
set -u
[ $# -ge 1 ] || { echo "usage: run_to_end.sh EMULATOR... PROGRAM [ARGS]" >&2; exit 2; }

# Sets `program` (its exit code) and `seen`: awk answers 4 without the start
# line, 2 without the end line, 3 for a fault after it, else 1 or 0 as the
# runner's result says.
run_once() {
  "$@" 2>&1 | awk '
    { print; fflush() }
    /^velm test runner: start\r?$/ { started = 1; next }
    /^velm test runner: end of run, result -?[0-9]+\r?$/ { ended = 1; result = $NF + 0; next }
    ended && /^fault 0x/ { faulted = 1 }
    END { if (!started) exit 4; if (!ended) exit 2; if (faulted) exit 3; exit result != 0 }'
  local status=("${PIPESTATUS[@]}")
  program=${status[0]} seen=${status[1]}
}

run_once "$@"
if [ "$seen" = 4 ]; then
  echo "run_to_end.sh: the program ended (exit code $program) before its test runner's start line:" \
    "running it once more, with Wine's error messages on" >&2
  VELM_WINEDEBUG=${VELM_WINEDEBUG:-err+all} run_once "$@"
fi
case $seen in
  4) echo "run_to_end.sh: the program ended (exit code $program) before its test runner's start line, twice:" \
       "it never reached its tests" >&2
     exit 1 ;;
  2) echo "run_to_end.sh: the program ended (exit code $program) before its test runner's end line:" \
       "it crashed or exited early" >&2
     exit 1 ;;
  3) echo "run_to_end.sh: the program faulted after its test runner's end line" >&2
     exit 1 ;;
esac
case $program in
  0) exit "$seen" ;;
  137)
    # SIGKILL after the end line: the Wine server kills a process whose
    # threads have all ended when it has not left half a second later, which
    # on a loaded machine happens to programs that ended normally. The
    # program's own answer is the runner's result.
    echo "run_to_end.sh: killed by the Wine server while leaving after its end line; the runner's result holds" >&2
    exit "$seen" ;;
  *) echo "run_to_end.sh: the program reached its end line but exited with code $program" >&2
     exit 1 ;;
esac
