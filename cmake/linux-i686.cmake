# Building for 32-bit x86 Linux with the build machine's own compiler (Debian: g++-multilib), for
# example:
#   cmake -S . -B build-32 --toolchain cmake/linux-i686.cmake
# The programs run on the build machine as they are. Such a build has sizes of 32 bits, as on the
# 32-bit systems of small boards, and no SSE2, so the portable forms of the scan's and the
# writer's vector code are the ones built and tested.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)

set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
