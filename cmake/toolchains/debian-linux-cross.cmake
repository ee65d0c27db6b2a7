# SPDX-License-Identifier: MIT
# What the Linux cross builds share, for a Debian cross toolchain named by
# KORVEXA_CROSS_TRIPLE (its compilers are TRIPLE-gcc and TRIPLE-g++, its
# target libraries in /usr/TRIPLE). Programs built here run under
# KORVEXA_CROSS_QEMU (qemu-user), which finds the target's C and C++
# run-time libraries there.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${KORVEXA_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${KORVEXA_CROSS_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${KORVEXA_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${KORVEXA_CROSS_QEMU} -L /usr/${KORVEXA_CROSS_TRIPLE})
