# Cross-compiles the Windows programs (64-bit) with Debian's mingw-w64 and runs them under Wine.
# The -posix compilers are required: the -win32 thread model has no std::mutex or std::thread.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)

# Libraries and headers come only from the mingw sysroot; programs (the build's own tools) from
# the host.
set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static run-time: a program that needs the mingw DLLs exits silently (code 53) under Wine and on
# any Windows machine without them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# ctest and test discovery run the programs through Wine; scripts/wine-test prepares the prefix.
# Debian's `wine` is a shell script that picks the loader (and nags about a missing 32-bit one);
# the 64-bit loader itself is called when it is there.
find_program(CRYPTBF_WINE NAMES wine64 wine HINTS /usr/lib/wine /usr/lib64/wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CRYPTBF_WINE})
