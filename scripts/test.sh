#!/usr/bin/env bash
# Builds the program and its tests with warnings as errors, then runs the whole test suite.
# Extra arguments go to CMake; ELEMSIFT_BUILD_DIR chooses the build folder (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ELEMSIFT_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DELEMSIFT_WERROR=ON "$@" >/dev/null
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure
