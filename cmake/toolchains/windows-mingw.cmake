# SPDX-License-Identifier: MIT
# What the Windows builds share, for Debian's MinGW-w64 (POSIX threads)
# named by KORVEXA_MINGW_TRIPLE (its compilers are TRIPLE-gcc-posix and
# TRIPLE-g++-posix, its target libraries in /usr/TRIPLE). Programs built
# here run under Wine, through wine-run.sh, in a Wine prefix of the
# build's own whose architecture is KORVEXA_WINE_ARCH (win64 or win32).
# Everything is linked statically, so that no MinGW run-time DLL
# (libstdc++, libgcc, libwinpthread) has to travel with the programs or the
# module (which asks for it on its own target, src/CMakeLists.txt).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${KORVEXA_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KORVEXA_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KORVEXA_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${KORVEXA_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# MinGW's own printf family, which knows C99's formats (%zu, %lld); the
# system's msvcrt.dll does not know all of them.
set(CMAKE_C_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1 ${KORVEXA_MINGW_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1 ${KORVEXA_MINGW_FLAGS}")
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_CROSSCOMPILING_EMULATOR /bin/sh ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${KORVEXA_WINE_ARCH} ${CMAKE_BINARY_DIR}/wineprefix)
