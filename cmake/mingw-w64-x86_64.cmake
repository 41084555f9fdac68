# Cross-building for 64-bit Windows with Debian's MinGW-w64 compilers, for example:
#   cmake -S . -B build-windows --toolchain cmake/mingw-w64-x86_64.cmake
# The compilers of the posix thread model are taken: those of the win32 model lack std::thread
# and std::mutex. Everything is linked statically, so the programs need no MinGW DLLs, and they
# run here under wine, which CTest and test discovery use as the emulator.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triple}-windres)

# Libraries and packages for Windows only; programs for the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

find_program(ELEMSIFT_WINE NAMES wine wine64)
if(ELEMSIFT_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ELEMSIFT_WINE})
  # wine shows the build machine's root folder as drive Z:, so a program under test finds a file
  # of the build at Z: followed by its path.
  set(ELEMSIFT_EMULATED_ROOT Z:)
endif()
