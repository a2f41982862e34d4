#!/usr/bin/env bash
# The test command: installs what is missing, builds both targets and runs the
# tests of the x86_64 build under Wine (the i686 build is compiled, with its
# layout checks, but these machines cannot run 32-bit programs).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${VELM_JOBS:-$(nproc)}

bash "$root/tools/setup.sh"
# A compiler cache, where the machine has one, makes rebuilds of other checkouts cheap.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
for target in x86_64 i686; do
  cmake -S "$root" -B "$root/build/$target" -G Ninja "${launcher[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-$target-w64-mingw32.cmake" -DVELM_TESTS=ON >/dev/null
  cmake --build "$root/build/$target" -j "$jobs"
done

state="$root/build/x86_64/wine"
"$root/tools/wine-run.sh" --state "$state" start
trap '"$root/tools/wine-run.sh" --state "$state" stop' EXIT
ctest --test-dir "$root/build/x86_64" -j "$jobs" --output-on-failure --no-tests=error
