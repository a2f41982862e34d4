#!/usr/bin/env bash
# The native fuzz run (part of the test command): builds tests/fuzz with clang
# into build/fuzz and runs every target there for VELM_FUZZ_SECONDS seconds
# (default 20), as many targets at a time as tools/commands.sh allows
# (VELM_JOBS or the usable processors). Each target starts from its seeds
# (made by code, and the files of tests/fuzz/seeds/<target>/) and the corpus
# earlier runs left in build/fuzz/corpus/<target>. A target that
# overruns, leaks, crashes or spends 10 s on one input fails the run; the input
# that did it is kept in build/fuzz/crashes/<target>/, and running the target
# on that file alone repeats it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/commands.sh"
case "${1:-}" in -h|--help) velm_usage "$root/tools/fuzz.sh"; exit 0 ;; esac
jobs=$(velm_jobs)
seconds=${VELM_FUZZ_SECONDS:-20}
build="$root/build/fuzz"

cmake -S "$root/tests/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE= >/dev/null
cmake --build "$build" -j "$jobs"

run_target() {
  local target=$1 corpus="$build/corpus/$1" crashes="$build/crashes/$1"
  mkdir -p "$corpus" "$crashes"
  VELM_FUZZ_SEEDS="$corpus" "$build/fuzz_$target"
  # Inputs kept as files (tests/fuzz/seeds/<target>/) join the seeds made by code.
  if [ -d "$root/tests/fuzz/seeds/$target" ]; then cp "$root/tests/fuzz/seeds/$target"/* "$corpus/"; fi
  if "$build/fuzz_$target" -max_total_time="$seconds" -timeout=10 -artifact_prefix="$crashes/" "$corpus" \
      >"$build/$target.log" 2>&1; then
    echo "fuzz: $target: $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$build/$target.log" | tail -n 1)"
  else
    # The sanitizer's report up to its summary, and where the input went.
    echo "fuzz: $target FAILED:"
    sed -n '/ERROR: \|runtime error: \|deadly signal\|timeout after/,/^SUMMARY/p' "$build/$target.log" | head -n 80
    grep 'Test unit written to\|artifact' "$build/$target.log" || true
    return 1
  fi
}

failed=0
running=0
while read -r target; do
  [ -n "$target" ] || continue
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  run_target "$target" &
  running=$((running + 1))
done < "$build/targets.txt"
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit "$failed"
