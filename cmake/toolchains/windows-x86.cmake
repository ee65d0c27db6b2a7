# SPDX-License-Identifier: MIT
# Cross build for 32-bit Windows (x86) with Debian's MinGW-w64, for 32-bit
# hosts, which cannot load the x64 DLL (dpkg --add-architecture i386; apt-get
# install g++-mingw-w64-i686-posix wine wine32:i386).
#
# Floating point in SSE2 registers, as on x64: GCC's default for i686 is
# the x87 unit, which keeps intermediates at 80 bits and rounds them to
# float only when it stores them, so a brightness or a rescale could land
# one step away from every other build's. C++ in GCC 12 has no
# -fexcess-precision=standard to stop that; SSE2 computes in the type's own
# precision (every x86 processor since 2001 has it, and Windows 8 requires it).
set(CMAKE_SYSTEM_PROCESSOR x86)
set(KORVEXA_MINGW_TRIPLE i686-w64-mingw32)
set(KORVEXA_MINGW_FLAGS "-msse2 -mfpmath=sse")
set(KORVEXA_WINE_ARCH win32)
include(${CMAKE_CURRENT_LIST_DIR}/windows-mingw.cmake)
