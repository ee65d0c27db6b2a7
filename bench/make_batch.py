#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Writes the many files that the batch benchmarks brighten in one command.

    make_batch.py FOLDER COUNT

COUNT files FOLDER/scan-NNNN.bmp of 1200 x 800 at 24 bits (2.9 MB each,
bottom-up, a 40-byte header), every one different: one picture of
gradients with noise in the low bits, each file shifted by another number
of pixels. The same arguments give the same files.
"""

import random
import struct
import sys


def main(argv):
    if len(argv) != 3:
        sys.exit("usage: make_batch.py FOLDER COUNT")
    folder, count = argv[1], int(argv[2])
    width, height = 1200, 800
    row_size = width * 3
    rng = random.Random(2024)
    noise = rng.randbytes(row_size * height)
    pixels = bytearray(row_size * height)
    for y in range(height):
        for x in range(row_size):
            pixels[y * row_size + x] = ((x // 3) * 255 // width + y * 255 // height + (x % 3) * 60) % 256
    pixels = bytes(a ^ (b & 0x0F) for a, b in zip(pixels, noise))
    header = b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54)
    header += struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 3780, 3780, 0, 0)
    for n in range(count):
        shift = (n * 3 * 7919) % len(pixels)
        with open(f"{folder}/scan-{n:04d}.bmp", "wb") as out:
            out.write(header + pixels[shift:] + pixels[:shift])


if __name__ == "__main__":
    main(sys.argv)
