#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Writes the photo-like BMP inputs that compare.sh times the tools on.

    make_inputs.py OUTDIR [--quick]

Files (width x height; --quick makes them 1200 x 800 and 800 x 600):

    photo-24.bmp  6000 x 4000  24 bits
    photo-32.bmp  6000 x 4000  32 bits, fourth byte 255 (opaque)
    photo-16.bmp  4000 x 3000  16 bits, 5-6-5 bit fields
    photo-8.bmp   4000 x 3000   8 bits, 256 colours of the picture
    photo-4.bmp   4000 x 3000   4 bits,  16 colours of the picture
    photo-1.bmp   4000 x 3000   1 bit,    2 colours of the picture

the same six depths of a smaller picture (--quick: 640 x 360), where a
run's start-up weighs more:

    hd-24.bmp ... hd-1.bmp   1920 x 1080

and, for the forms read beside the saver's own (bmptool alone is timed on
them):

    form-24-topdown.bmp  6000 x 4000  24 bits, rows top row first
    form-32-alpha.bmp    6000 x 4000  32 bits with alpha, bit fields in a
                                      124-byte header (ImageMagick's form)
    form-8-rle.bmp       4000 x 3000  RLE8 of the 8-bit picture (runs only)
    form-8-os2.bmp       4000 x 3000   8 bits, OS/2 1.x header (3-byte entries)
    form-2.bmp           4000 x 3000   2 bits, 4 colours of the picture

The picture: smooth gradients in each channel, soft bright and dark patches,
a wavy horizon (a sharp edge, as photographs have) and per-pixel noise. The
indexed files hold a table of the picture's own colours (median cut,
Floyd-Steinberg dithered, as a photograph saved with a palette would be).
Every file is uncompressed and bottom-up with a 40-byte information header,
written byte by byte here, since Pillow writes neither 16- nor 4-bit BMP.
The same arguments give the same files.
"""

import os
import struct
import sys

import numpy as np
from PIL import Image

SEED = 2024


def photo(width, height, seed):
    """A height x width x 3 uint8 array, channels in R, G, B order."""
    rng = np.random.default_rng(seed)
    u = (np.arange(width, dtype=np.float32) / width)[None, :]
    v = (np.arange(height, dtype=np.float32) / height)[:, None]
    # Soft patches, evaluated on a grid 8 times coarser and repeated.
    cu, cv = u[:, ::8], v[::8, :]
    light = np.zeros((cv.shape[0], cu.shape[1]), dtype=np.float32)
    aspect = width / height
    for _ in range(6):
        x0, y0 = rng.random(), rng.random()
        radius = 0.08 + rng.random() * 0.2
        strength = rng.random() * 140 - 70
        light += strength * np.exp(-(((cu - x0) * aspect) ** 2 + (cv - y0) ** 2) / radius**2)
    light = np.repeat(np.repeat(light, 8, axis=0), 8, axis=1)[:height, :width]
    horizon = 0.55 + 0.06 * np.sin(2 * np.pi * 1.7 * u + rng.random() * 6)
    below = v > horizon
    channels = []
    for c in range(3):
        phase_x, phase_y = rng.random() * 2 * np.pi, rng.random() * 2 * np.pi
        cycles_x, cycles_y = 0.6 + rng.random() * 1.4, 0.6 + rng.random() * 1.4
        base = 70 + rng.random() * 60
        value = (base + 55 * np.sin(2 * np.pi * cycles_x * u + phase_x)
                 + 45 * np.cos(2 * np.pi * cycles_y * v + phase_x) + 30 * v
                 + np.sin(2 * np.pi * 3.1 * u + phase_y) * (35 * np.sin(2 * np.pi * 2.3 * v + phase_y)))
        value = value + light
        value = np.where(below, value * (0.55 + 0.2 * c), value)
        value += rng.integers(-6, 7, size=(height, width), dtype=np.int16)
        channels.append(np.clip(value, 0, 255).astype(np.uint8))
    return np.stack(channels, axis=-1)


def headers(width, height, depth, compression, table_bytes, image_size, info_tail=b""):
    offset = 14 + 40 + len(info_tail) + table_bytes
    file_header = struct.pack("<2sIHHI", b"BM", offset + image_size, 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40 + len(info_tail), width, height, 1, depth, compression, image_size,
                       3780, 3780, 0, 0)
    return file_header + info + info_tail


def save(path, width, rows, depth, compression=0, table=b"", top_down=False, info_tail=b""):
    height, used = rows.shape
    row_size = (used + 3) // 4 * 4
    padded = np.zeros((height, row_size), dtype=np.uint8)
    padded[:, :used] = rows
    with open(path, "wb") as f:
        f.write(headers(width, -height if top_down else height, depth, compression, len(table), row_size * height,
                        info_tail))
        f.write(table)
        f.write((padded if top_down else padded[::-1]).tobytes())  # bottom row first, unless top-down


def save_true_colour(path, rgb, depth, top_down=False, alpha=None):
    height, width, _ = rgb.shape
    bgr = rgb[:, :, ::-1]
    info_tail = b""
    compression = 0
    if depth == 32:
        fourth = np.full((height, width), 255, dtype=np.uint8) if alpha is None else alpha
        bgr = np.concatenate([bgr, fourth[:, :, None]], axis=-1)
        if alpha is not None:
            # Version 5: the masks, "sRGB", no end points or gamma, intent 4.
            compression = 3
            info_tail = struct.pack("<4I", 0xFF0000, 0xFF00, 0xFF, 0xFF000000) + b"BGRs" + bytes(48) + \
                struct.pack("<4I", 4, 0, 0, 0)
    save(path, width, np.ascontiguousarray(bgr).reshape(height, -1), depth, compression, top_down=top_down,
         info_tail=info_tail)


def save_565(path, rgb):
    height, width, _ = rgb.shape
    r, g, b = (rgb[:, :, c].astype(np.uint16) for c in range(3))
    words = (r >> 3) << 11 | (g >> 2) << 5 | b >> 3
    masks = struct.pack("<III", 0xF800, 0x07E0, 0x001F)
    save(path, width, words.astype("<u2").view(np.uint8).reshape(height, -1), 16, compression=3, table=masks)


def quantized(rgb, depth):
    """The picture's indices and a table of its 2^depth colours (B G R 0)."""
    colours = 1 << depth
    image = Image.fromarray(rgb, "RGB").quantize(colours, method=Image.Quantize.MEDIANCUT,
                                                 dither=Image.Dither.FLOYDSTEINBERG)
    indices = np.asarray(image, dtype=np.uint8)
    palette = np.zeros((colours, 4), dtype=np.uint8)  # entries beyond the quantizer's stay black
    rgb_table = np.array(image.getpalette()[: 3 * colours], dtype=np.uint8).reshape(-1, 3)
    palette[: len(rgb_table), :3] = rgb_table[:, ::-1]
    return indices, palette


def packed_rows(indices, depth):
    """Rows of indices packed from the most significant bits of each byte."""
    height, width = indices.shape
    per_byte = 8 // depth
    padded = np.zeros((height, (width + per_byte - 1) // per_byte * per_byte), dtype=np.uint8)
    padded[:, :width] = indices
    rows = np.zeros((height, padded.shape[1] // per_byte), dtype=np.uint8)
    for k in range(per_byte):
        rows |= padded[:, k::per_byte] << (8 - depth * (k + 1))
    return rows


def save_indexed(path, rgb, depth):
    indices, palette = quantized(rgb, depth)
    save(path, rgb.shape[1], packed_rows(indices, depth), depth, table=palette.tobytes())


def save_os2(path, rgb):
    """8 bits with the OS/2 1.x header: 16-bit fields, 3-byte table entries."""
    height, width, _ = rgb.shape
    indices, palette = quantized(rgb, 8)
    table = palette[:, :3].tobytes()
    row_size = (width + 3) // 4 * 4
    padded = np.zeros((height, row_size), dtype=np.uint8)
    padded[:, :width] = indices
    offset = 14 + 12 + len(table)
    with open(path, "wb") as f:
        f.write(struct.pack("<2sIHHI", b"BM", offset + row_size * height, 0, 0, offset))
        f.write(struct.pack("<IHHHH", 12, width, height, 1, 8))
        f.write(table)
        f.write(padded[::-1].tobytes())


def save_rle8(path, rgb):
    """RLE8 of the 8-bit picture, as runs alone (at most 255 pixels each), an
    end of line after every row, an end of the picture after the last."""
    height, width, _ = rgb.shape
    indices, palette = quantized(rgb, 8)
    data = bytearray()
    for y in range(height - 1, -1, -1):  # bottom row first
        row = indices[y]
        starts = np.concatenate(([0], np.flatnonzero(row[1:] != row[:-1]) + 1))
        lengths = np.diff(np.concatenate((starts, [width])))
        pieces = (lengths + 254) // 255
        first = np.cumsum(pieces) - pieces
        piece = np.arange(pieces.sum()) - np.repeat(first, pieces)
        counts = np.minimum(255, np.repeat(lengths, pieces) - 255 * piece)
        pairs = np.stack([counts, np.repeat(row[starts], pieces)], axis=1).astype(np.uint8)
        data += pairs.tobytes() + (b"\0\0" if y > 0 else b"\0\1")
    with open(path, "wb") as f:
        f.write(headers(width, height, 8, 1, len(palette.tobytes()), len(data)))
        f.write(palette.tobytes())
        f.write(bytes(data))


def main(argv):
    args = [a for a in argv[1:] if a != "--quick"]
    if len(args) != 1:
        sys.exit("usage: make_inputs.py OUTDIR [--quick]")
    out = args[0]
    quick = "--quick" in argv
    large = (1200, 800) if quick else (6000, 4000)
    small = (800, 600) if quick else (4000, 3000)
    os.makedirs(out, exist_ok=True)

    big = photo(*large, SEED)
    save_true_colour(os.path.join(out, "photo-24.bmp"), big, 24)
    save_true_colour(os.path.join(out, "photo-32.bmp"), big, 32)
    save_true_colour(os.path.join(out, "form-24-topdown.bmp"), big, 24, top_down=True)
    alpha = (np.arange(big.shape[1], dtype=np.uint32)[None, :] * 255 // big.shape[1]).astype(np.uint8)
    save_true_colour(os.path.join(out, "form-32-alpha.bmp"), big, 32, alpha=np.repeat(alpha, big.shape[0], axis=0))
    del big
    picture = photo(*small, SEED)
    save_565(os.path.join(out, "photo-16.bmp"), picture)
    for depth in (8, 4, 1):
        save_indexed(os.path.join(out, f"photo-{depth}.bmp"), picture, depth)
    save_rle8(os.path.join(out, "form-8-rle.bmp"), picture)
    save_os2(os.path.join(out, "form-8-os2.bmp"), picture)
    save_indexed(os.path.join(out, "form-2.bmp"), picture, 2)
    del picture

    picture = photo(*((640, 360) if quick else (1920, 1080)), SEED)
    save_true_colour(os.path.join(out, "hd-24.bmp"), picture, 24)
    save_true_colour(os.path.join(out, "hd-32.bmp"), picture, 32)
    save_565(os.path.join(out, "hd-16.bmp"), picture)
    for depth in (8, 4, 1):
        save_indexed(os.path.join(out, f"hd-{depth}.bmp"), picture, depth)


if __name__ == "__main__":
    main(sys.argv)
