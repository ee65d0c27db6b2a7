# SPDX-License-Identifier: MIT
"""Test support: 24-bit BMP files built byte by byte.

The layout is the one the module saves for a 24-bit image: a 14-byte file
header and a 40-byte information header (3780 pixels per metre both ways),
then the rows bottom row first, three bytes a pixel (blue, green, red),
each row padded with zeros to a multiple of 4 bytes. A file built here from
the expected pixels is therefore byte for byte what a correct save writes.
"""

from __future__ import annotations

import struct
from typing import Sequence, Tuple

Pixel = Tuple[int, int, int]  # blue, green, red


def bmp24(rows: Sequence[Sequence[Pixel]]) -> bytes:
    """A 24-bit BMP file of the given rows, top row first."""
    height, width = len(rows), len(rows[0])
    stride = (width * 3 + 3) // 4 * 4
    pixels = bytearray()
    for row in reversed(rows):
        line = bytearray()
        for blue, green, red in row:
            line += bytes((blue, green, red))
        pixels += line.ljust(stride, b"\0")
    file_header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info_header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 3780, 3780, 0, 0)
    return file_header + info_header + bytes(pixels)


def channel_rows(values: Sequence[int], width: int = 3) -> list:
    """One row per value: pixel x holds the value in channel x % 3 (blue,
    green, red in turn) and 0 in the other two, so that a swapped channel
    shows. Width 3 also gives each row 3 bytes of padding."""
    rows = []
    for value in values:
        rows.append([tuple(value if channel == x % 3 else 0 for channel in range(3)) for x in range(width)])
    return rows
