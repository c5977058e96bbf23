#!/usr/bin/env bash
# Installs what is missing, builds the program and starts Morva.
# Uses the release build folder of scripts/test.sh (clang, Release).
# Arguments are passed to the program; MORVA_DB_PATH picks another vault.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
fi
cmake -S "$root" -B "$root/build/release" -G Ninja -DMORVA_WERROR=ON "${launcher[@]}" \
  -DCMAKE_BUILD_TYPE=Release -DMORVA_TESTS=OFF \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
cmake --build "$root/build/release" -j "$(nproc)" --target morva morva_core
program="$root/build/release/app/main/morva"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display found; starting Morva on a virtual X display (xvfb-run)" >&2
  exec xvfb-run -a -s "-screen 0 1400x900x24" "$program" "$@"
fi
exec "$program" "$@"
