#!/usr/bin/env bash
# ctest's runner of every test program (the tests' cross-compiling emulator):
#   run_to_end.sh EMULATOR... PROGRAM [ARGS]
# runs the program and passes it only when it printed the test runner's end
# line (support/test_main.cpp), faulted no more after it, and exited with 0.
# A program that dies before its end fails even when its exit code says 0, as
# Wine's can after a stack overflow. Output is passed through as it comes.
set -u
[ $# -ge 1 ] || { echo "usage: run_to_end.sh EMULATOR... PROGRAM [ARGS]" >&2; exit 2; }

# awk answers 2 without the end line, 3 for a fault after it, else 1 or 0 as
# the runner's result says.
"$@" 2>&1 | awk '
  { print; fflush() }
  /^velm test runner: end of run, result -?[0-9]+\r?$/ { ended = 1; result = $NF + 0; next }
  ended && /^fault 0x/ { faulted = 1 }
  END { if (!ended) exit 2; if (faulted) exit 3; exit result != 0 }'
status=("${PIPESTATUS[@]}")
program=${status[0]} seen=${status[1]}
case $seen in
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
