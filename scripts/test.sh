#!/usr/bin/env bash
# Builds the program and its tests with warnings as errors, then runs the whole test suite.
# Extra arguments go to CMake; ELEMSIFT_BUILD_DIR chooses the build folder (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ELEMSIFT_BUILD_DIR:-build}
generator=()
if [ ! -f "$build/CMakeCache.txt" ] && command -v ninja >/dev/null; then generator=(-G Ninja); fi
cmake -S . -B "$build" "${generator[@]}" -DELEMSIFT_WERROR=ON -DELEMSIFT_BUILD_TESTS=ON "$@" \
  >/dev/null
jobs=$(nproc 2>/dev/null || echo 2)
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
