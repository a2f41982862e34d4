#!/usr/bin/env bash
# The test command: installs what is missing, builds both targets, runs the
# tests of the x86_64 build under Wine and the native fuzz targets for a short
# while (tools/fuzz.sh). The i686 build makes the three deliverables with
# their layout checks only: these machines cannot run 32-bit programs, so its
# tests and benchmarks are not built.
#
#   tools/test.sh          (VELM_JOBS: how many jobs at once; by default as
#                           many as the processors it may use)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

source "$root/tools/commands.sh"
case "${1:-}" in
  -h|--help) velm_usage "$root/tools/test.sh"; exit 0 ;;
  "") ;;
  *) echo "test.sh: it takes no arguments (see --help)" >&2; exit 2 ;;
esac
jobs=$(velm_jobs)

bash "$root/tools/setup.sh"
# Every area of the deliverables includes only what lies below it.
python3 "$root/tools/check_layout.py"
# A compiler cache, where the machine has one (and CCACHE_DISABLE is not set),
# makes rebuilds of other checkouts cheap. Precompiled headers halve a build
# without it; with it they are off, since every checkout's precompiled headers
# differ and the cache would miss on every source that uses them.
cache_options=(-DVELM_PCH=ON)
if command -v ccache >/dev/null 2>&1 && [ -z "${CCACHE_DISABLE:-}" ]; then
  cache_options=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DVELM_PCH=OFF)
fi
for target in x86_64 i686; do
  tests=ON
  [ "$target" = i686 ] && tests=OFF
  cmake -S "$root" -B "$root/build/$target" -G Ninja "${cache_options[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-$target-w64-mingw32.cmake" \
    -DVELM_TESTS=$tests -DVELM_BENCH=$tests >/dev/null
  cmake --build "$root/build/$target" -j "$jobs"
done

state="$root/build/x86_64/wine"
"$root/tools/wine-run.sh" --state "$state" start
trap '"$root/tools/wine-run.sh" --state "$state" stop' EXIT
ctest --test-dir "$root/build/x86_64" -j "$jobs" --output-on-failure --no-tests=error

VELM_JOBS=$jobs bash "$root/tools/fuzz.sh"
