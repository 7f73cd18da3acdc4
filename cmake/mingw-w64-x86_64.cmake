# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 toolchain. The
# posix flavour of the compiler, because std::thread and std::mutex (and Qt's
# own threads) need its winpthreads.
#
# scripts/windows.sh copies this file next to the Qt it builds, because that
# Qt's qt-cmake wrapper loads it by its absolute path ever after.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TARSK_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TARSK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARSK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TARSK_MINGW_TRIPLE}-windres)

# Libraries and headers come from the MinGW sysroot (and from the prefixes the
# caller adds, such as the cross-built Qt); programs run on this machine.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${TARSK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests and try-runs of the build run their Windows executables under Wine.
find_program(TARSK_WINE NAMES wine64 wine)
if(TARSK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TARSK_WINE})
endif()
