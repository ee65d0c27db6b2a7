#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes gradient-64x48.bmp: a 64 x 48 pixel, 24-bit uncompressed BMP file.

Red rises from left to right, green from top to bottom, blue is 255 - red;
a white 8 x 8 square with a black border sits at column 8, row 8 so that
orientation mistakes show. Standard library only; the output is the same
byte for byte on every run.
"""
import pathlib
import struct

WIDTH, HEIGHT = 64, 48


def pixel(x, y):
    if 8 <= x < 16 and 8 <= y < 16:
        edge = x in (8, 15) or y in (8, 15)
        return (0, 0, 0) if edge else (255, 255, 255)
    red = x * 255 // (WIDTH - 1)
    green = y * 255 // (HEIGHT - 1)
    return (red, green, 255 - red)


def main():
    row_size = (WIDTH * 3 + 3) // 4 * 4
    pixels = bytearray()
    for y in reversed(range(HEIGHT)):  # rows are stored bottom row first
        row = bytearray()
        for x in range(WIDTH):
            red, green, blue = pixel(x, y)
            row += bytes((blue, green, red))
        pixels += row + bytes(row_size - len(row))
    offset = 14 + 40
    file_header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    info_header = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 24, 0, len(pixels), 3780, 3780, 0, 0)
    target = pathlib.Path(__file__).with_name("gradient-64x48.bmp")
    target.write_bytes(file_header + info_header + pixels)


if __name__ == "__main__":
    main()
