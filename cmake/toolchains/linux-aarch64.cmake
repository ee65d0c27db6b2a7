# SPDX-License-Identifier: MIT
# Cross build for Linux on 64-bit ARM (aarch64), with Debian's
# aarch64-linux-gnu toolchain (apt-get install g++-aarch64-linux-gnu qemu-user).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(KORVEXA_CROSS_TRIPLE aarch64-linux-gnu)
set(KORVEXA_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-linux-cross.cmake)
