#!/usr/bin/env bash
# Configures and builds into ${OV_BUILD_DIR:-build}. Extra arguments go to CMake.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${OV_BUILD_DIR:-build}
export CCACHE_SLOPPINESS=time_macros,include_file_mtime,include_file_ctime
export CCACHE_BASEDIR="$PWD"
# Debug info names the build folder; without this no two checkouts share cache entries.
export CCACHE_NOHASHDIR=true
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
# Line tables only: stack traces keep their files and lines, in a quarter of the disk of full
# debug info, which across some eighty linked test programs can outgrow a small disk. The same
# flags as the test script's sanitizer builds, so running and testing share one build.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" "$@" >/dev/null
cmake --build "$BUILD_DIR" --parallel "$(nproc)"
