#!/usr/bin/env bash
# Cross-builds the program and its tests for 64-bit Windows with MinGW-w64 (posix thread model,
# warnings as errors) and runs the whole test suite under wine. GoogleTest is first built for
# Windows from the sources that Debian's googletest package installs. Needs the Debian packages
# g++-mingw-w64-x86-64-posix, wine, wine64 and googletest, and cmake. Extra arguments go to CMake;
# ELEMSIFT_WINDOWS_BUILD_DIR chooses the build folder (default: build-windows), which also holds
# the wine prefix and the tests' temporary folders.
set -euo pipefail

# wine run by the superuser lets a program write the files that Windows keeps read-only. The
# superuser therefore runs this script in a user namespace of its own, as an ordinary user who
# owns the same files.
if [ "$(id -u)" = 0 ]; then
  if ! unshare --user --map-user=1000 --map-group=1000 true 2>/dev/null; then
    echo "test-windows.sh: cannot run without the superuser's rights (unshare --user)" >&2
    exit 1
  fi
  exec unshare --user --map-user=1000 --map-group=1000 bash "$0" "$@"
fi

# Debian's wine has no preloader to keep free the addresses that every Windows process needs, so
# where the address space is laid out at random a program now and then fails to start ("failed
# to map the shared user data") and its test fails. The script runs with the layout fixed
# (personality flag ADDR_NO_RANDOMIZE, 0x0040000), which its programs inherit.
if (((0x$(cat /proc/self/personality) & 0x0040000) == 0)); then
  if ! setarch "$(uname -m)" -R true 2>/dev/null; then
    echo "test-windows.sh: cannot turn off address space randomization (setarch -R)" >&2
    exit 1
  fi
  exec setarch "$(uname -m)" -R bash "$0" "$@"
fi

cd "$(dirname "$0")/.."
toolchain=$PWD/cmake/mingw-w64-x86_64.cmake
build=${ELEMSIFT_WINDOWS_BUILD_DIR:-build-windows}
mkdir -p "$build"
build=$(cd "$build" && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
generator=()
if command -v ninja >/dev/null; then generator=(-G Ninja); fi

# wine in a prefix of its own, quiet, without a display, and never asking to install Mono or
# Gecko. A persistent server, started before anything runs under wine, keeps each start of a test
# program short, so that test discovery does not time out.
export WINEPREFIX=$build/wine HOME=$build/home WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$WINEPREFIX" "$HOME" "$build/tmp"
wineserver -p
trap 'wineserver -k 2>/dev/null || true' EXIT
if ! wineboot --init >"$build/wineboot.log" 2>&1 </dev/null; then
  cat "$build/wineboot.log" >&2
  exit 1
fi
# The tests' temporary folders go in the build folder, which the programs see through drive Z:.
windows_tmp="Z:${build//\//\\}\\tmp"
for variable in TEMP TMP; do
  wine reg add 'HKCU\Environment' /v "$variable" /t REG_SZ /d "$windows_tmp" /f >/dev/null
done

googletest=$build/googletest
bash scripts/build-googletest.sh "$toolchain" "$googletest"

echo "== elemsift for Windows"
cmake -S . -B "$build/elemsift" "${generator[@]}" --toolchain "$toolchain" -DELEMSIFT_WERROR=ON \
  -DELEMSIFT_BUILD_TESTS=ON -DGTest_DIR="$googletest/install/lib/cmake/GTest" "$@" >/dev/null
cmake --build "$build/elemsift" -j "$jobs"
ctest --test-dir "$build/elemsift" --output-on-failure -j "$jobs"
