# SPDX-License-Identifier: MIT
# Cross build for Windows x64 with Debian's MinGW-w64
# (apt-get install g++-mingw-w64-x86-64-posix wine wine64).
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(KORVEXA_MINGW_TRIPLE x86_64-w64-mingw32)
set(KORVEXA_WINE_ARCH win64)
include(${CMAKE_CURRENT_LIST_DIR}/windows-mingw.cmake)
