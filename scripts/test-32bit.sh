#!/usr/bin/env bash
# Builds the program and its tests for 32-bit x86 Linux (warnings as errors) and runs the whole
# test suite there: sizes of 32 bits, as on the 32-bit systems of small boards, the portable forms
# of the vector code, and char unsigned, as on ARM processors (-funsigned-char). GoogleTest is
# first built for 32 bits from the sources that Debian's googletest package installs. Needs the
# Debian packages g++-multilib and googletest, and cmake. Extra arguments go to CMake;
# ELEMSIFT_32BIT_BUILD_DIR chooses the build folder (default: build-32).
set -euo pipefail
cd "$(dirname "$0")/.."
toolchain=$PWD/cmake/linux-i686.cmake
build=${ELEMSIFT_32BIT_BUILD_DIR:-build-32}
mkdir -p "$build"
build=$(cd "$build" && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
generator=()
if command -v ninja >/dev/null; then generator=(-G Ninja); fi

googletest=$build/googletest
bash scripts/build-googletest.sh "$toolchain" "$googletest"

echo "== elemsift for 32 bits"
CXXFLAGS="-funsigned-char ${CXXFLAGS:-}" cmake -S . -B "$build/elemsift" "${generator[@]}" \
  --toolchain "$toolchain" -DCMAKE_BUILD_TYPE=Release -DELEMSIFT_WERROR=ON -DELEMSIFT_BUILD_TESTS=ON -DGTest_DIR="$googletest/install/lib/cmake/GTest" \
  "$@" >/dev/null
cmake --build "$build/elemsift" -j "$jobs"
ctest --test-dir "$build/elemsift" --output-on-failure -j "$jobs"
