#!/usr/bin/env bash
# Builds GoogleTest for another target, from the sources that Debian's googletest package
# installs, and installs it in FOLDER/install (GTest_DIR: FOLDER/install/lib/cmake/GTest):
#   bash scripts/build-googletest.sh TOOLCHAIN_FILE FOLDER
# A folder that holds such an install already is left as it is.
set -euo pipefail
toolchain=$1
googletest=$2
if [ -f "$googletest/install/lib/cmake/GTest/GTestConfig.cmake" ]; then exit 0; fi
echo "== GoogleTest for $(basename "$toolchain" .cmake)"
generator=()
if command -v ninja >/dev/null; then generator=(-G Ninja); fi
cmake -S /usr/src/googletest -B "$googletest/build" "${generator[@]}" --toolchain "$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$googletest/install" -DBUILD_GMOCK=OFF \
  >/dev/null
cmake --build "$googletest/build" -j "$(nproc 2>/dev/null || echo 2)"
cmake --install "$googletest/build" >/dev/null
