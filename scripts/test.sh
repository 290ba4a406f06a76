#!/usr/bin/env bash
# Sets up, builds and runs every test, then the concurrency stress tests under ThreadSanitizer and
# the whole suite under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# CI (and OV_WERROR=ON) treats warnings as errors; a plain run only shows them.
WERROR=${OV_WERROR:-$([ -n "${CI:-}" ] && echo ON || echo OFF)}
scripts/build.sh -DOV_WERROR="$WERROR"
# The sanitizer builds take the main build's line tables only (scripts/build.sh): every stack
# trace keeps its file and line, and three builds of every test program fit a CI machine's disk.
# They keep assertions on, so the callers' preconditions are checked there.
DBG_FLAGS=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1")
BUILD_DIR=${OV_BUILD_DIR:-build}
ctest --test-dir "$BUILD_DIR" --output-on-failure --parallel "$(nproc)" --timeout 900

# Stress tests (named *_stress) again in a ThreadSanitizer build of their own.
TSAN_DIR=${OV_TSAN_BUILD_DIR:-build-tsan}
export CCACHE_SLOPPINESS=time_macros,include_file_mtime,include_file_ctime CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
cmake -S . -B "$TSAN_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOV_SANITIZE=thread \
  "${DBG_FLAGS[@]}" -DOV_BUILD_PLUGIN=OFF -DOV_BUILD_BENCH=OFF -DOV_WERROR="$WERROR" >/dev/null
stress_targets=$(cmake --build "$TSAN_DIR" --target help | sed -n 's/^\([A-Za-z0-9_]*_stress\):.*/\1/p')
if [ -n "$stress_targets" ]; then
  # shellcheck disable=SC2086
  cmake --build "$TSAN_DIR" --parallel "$(nproc)" --target $stress_targets
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --test-dir "$TSAN_DIR" --output-on-failure --timeout 900 -R '_stress$'
fi

# CI: a packager's plain Debug configuration must build as well (unoptimised code folds no
# intrinsic's immediate, and JUCE checks that every unit agrees on its debug mode at the link).
# Without debug information, to keep it small; removed once built.
if [ -n "${CI:-}" ]; then
  DEBUG_DIR=${OV_DEBUG_BUILD_DIR:-build-debug}
  cmake -S . -B "$DEBUG_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g0 -DCMAKE_C_FLAGS_DEBUG=-g0 \
    -DOV_BUILD_BENCH=OFF -DOV_WERROR=OFF >/dev/null
  cmake --build "$DEBUG_DIR" --parallel "$(nproc)"
  rm -rf "$DEBUG_DIR"
fi

# The whole suite again with AddressSanitizer and UndefinedBehaviorSanitizer, in a build of its own.
# The plug-in (and its post-build step, which loads it) is left out there; the fuzz targets bring
# their own sanitizers and so are not part of that build. Warnings stay warnings in it: GCC 12
# reports false maybe-uninitialized warnings inside instrumented standard headers (<regex>), and
# the plain build above already holds the code to warnings as errors.
ASAN_DIR=${OV_ASAN_BUILD_DIR:-build-asan}
cmake -S . -B "$ASAN_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOV_SANITIZE=address,undefined \
  "${DBG_FLAGS[@]}" -DOV_BUILD_PLUGIN=OFF -DOV_BUILD_BENCH=OFF -DOV_WERROR=OFF >/dev/null
cmake --build "$ASAN_DIR" --parallel "$(nproc)"
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  ctest --test-dir "$ASAN_DIR" --output-on-failure --parallel "$(nproc)" --timeout 1800
