#!/usr/bin/env bash
# Installs what is missing, then builds and runs everything CI checks:
# - the test build (g++, AddressSanitizer and UndefinedBehaviorSanitizer),
#   whose tests CTest runs case by case on all cores;
# - the release build with clang (the benchmarks), so both compilers build
#   the whole tree;
# - a ThreadSanitizer build (clang) of the tests that exercise threads.
# Warnings are errors in every build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
jobs=$(nproc)
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  # Hits across clones: paths inside the checkout are hashed relative to it.
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
  export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-20G}
fi
common=(-G Ninja -DMORVA_WERROR=ON "${launcher[@]}")

cmake -S "$root" -B "$root/build/test" "${common[@]}" -DCMAKE_BUILD_TYPE=Debug -DMORVA_SANITIZE=ON -DMORVA_BENCH=OFF \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++
cmake --build "$root/build/test" -j "$jobs"

cmake -S "$root" -B "$root/build/release" "${common[@]}" -DCMAKE_BUILD_TYPE=Release -DMORVA_TESTS=OFF \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
cmake --build "$root/build/release" -j "$jobs"

cmake -S "$root" -B "$root/build/tsan" "${common[@]}" -DCMAKE_BUILD_TYPE=Debug -DMORVA_TSAN=ON -DMORVA_BENCH=OFF \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
cmake --build "$root/build/tsan" -j "$jobs" --target thread_tests

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
status=0
(cd "$root/build/tsan" && ctest --output-on-failure -j "$jobs" --timeout 600) || status=1
(cd "$root/build/test" && ctest --output-on-failure -j "$jobs" --timeout 600) || status=1
exit $status
