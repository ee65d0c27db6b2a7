# SPDX-License-Identifier: MIT
# Cross build for Linux on 32-bit ARM with hardware floating point (armhf), with Debian's
# arm-linux-gnueabihf toolchain (apt-get install g++-arm-linux-gnueabihf qemu-user).
set(CMAKE_SYSTEM_PROCESSOR arm)
set(KORVEXA_CROSS_TRIPLE arm-linux-gnueabihf)
set(KORVEXA_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-linux-cross.cmake)
