#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""pillow_brightness.py IN OUT PERCENT: the brightness job done with Pillow.

Red, green and blue go through one 256-entry table, value * PERCENT / 100
truncated and clamped to 0..255 (the component's figures at 150); alpha
is kept. A palette image has its palette scaled and its indices kept.
Pillow writes BMP at 1 bit (black and white only), 8, 24 and 32 bits, so
4-bit and coloured 1-bit files come out at 8 bits and 16-bit files at 24.
"""

import sys

from PIL import Image


def open_keeping_fourth_byte(path):
    """Image.open, except that a 32-bit file keeps its fourth byte as alpha.

    Pillow decodes an uncompressed 32-bit BMP as BGRX and drops that byte.
    """
    image = Image.open(path)
    with open(path, "rb") as f:
        head = f.read(34)
    bits = int.from_bytes(head[28:30], "little")
    compression = int.from_bytes(head[30:34], "little")
    if image.mode == "RGB" and bits == 32 and compression == 0:
        decoder, box, offset, args = image.tile[0]
        image.tile = [(decoder, box, offset, ("BGRA",) + tuple(args[1:]))]
        if hasattr(image, "_mode"):
            image._mode = "RGBA"
        else:
            image.mode = "RGBA"
    return image


def main(argv):
    if len(argv) != 4:
        sys.exit("usage: pillow_brightness.py IN OUT PERCENT")
    percent = int(argv[3])
    table = [min(255, max(0, value * percent // 100)) for value in range(256)]
    image = open_keeping_fourth_byte(argv[1])
    if image.mode == "P":
        palette = image.getpalette()
        image.putpalette([table[value] for value in palette])
    elif image.mode in ("RGB", "RGBA"):
        bands = list(image.split())
        for c in range(3):
            bands[c] = bands[c].point(table)
        image = Image.merge(image.mode, bands)
    elif image.mode in ("1", "L"):  # a black-and-white or gray table: the levels are the channels
        image = image.convert("L").point(table)
    else:
        sys.exit(f"pillow_brightness.py: mode {image.mode} is not handled")
    image.save(argv[2], "BMP")


if __name__ == "__main__":
    main(sys.argv)
