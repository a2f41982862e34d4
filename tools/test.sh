#!/usr/bin/env bash
# The test command: installs what is missing, builds both targets, runs the
# tests of the x86_64 build under Wine and the native fuzz targets for a short
# while (tools/fuzz.sh). The i686 build makes the three deliverables with
# their layout checks only: these machines cannot run 32-bit programs, so its
# tests and benchmarks are not built.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# The processors this process may use: nproc counts those of its affinity
# mask (taskset); a cgroup's processor quota (a container's --cpus) lowers it.
usable_processors() {
  local n quota period
  n=$(nproc)
  if [ -r /sys/fs/cgroup/cpu.max ] && read -r quota period < /sys/fs/cgroup/cpu.max && [ "$quota" != max ]; then
    quota=$(( (quota + period - 1) / period ))
    [ "$quota" -ge 1 ] && [ "$quota" -lt "$n" ] && n=$quota
  fi
  echo "$n"
}
jobs=${VELM_JOBS:-$(usable_processors)}

bash "$root/tools/setup.sh"
# A compiler cache, where the machine has one, makes rebuilds of other checkouts cheap.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
for target in x86_64 i686; do
  tests=ON
  [ "$target" = i686 ] && tests=OFF
  cmake -S "$root" -B "$root/build/$target" -G Ninja "${launcher[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-$target-w64-mingw32.cmake" \
    -DVELM_TESTS=$tests -DVELM_BENCH=$tests >/dev/null
  cmake --build "$root/build/$target" -j "$jobs"
done

state="$root/build/x86_64/wine"
"$root/tools/wine-run.sh" --state "$state" start
trap '"$root/tools/wine-run.sh" --state "$state" stop' EXIT
ctest --test-dir "$root/build/x86_64" -j "$jobs" --output-on-failure --no-tests=error

VELM_JOBS=$jobs bash "$root/tools/fuzz.sh"
