#!/usr/bin/python3
"""Writes the photo-like BMP inputs that compare.sh times the tools on.

    make_inputs.py OUTDIR [--quick]

Files (width x height; --quick makes them 1200 x 800 and 800 x 600):

    photo-24.bmp  6000 x 4000  24 bits
    photo-32.bmp  6000 x 4000  32 bits, fourth byte 255 (opaque)
    photo-16.bmp  4000 x 3000  16 bits, 5-6-5 bit fields
    photo-8.bmp   4000 x 3000   8 bits, 256 colours of the picture
    photo-4.bmp   4000 x 3000   4 bits,  16 colours of the picture
    photo-1.bmp   4000 x 3000   1 bit,    2 colours of the picture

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


def headers(width, height, depth, compression, table_bytes, row_size):
    offset = 14 + 40 + table_bytes
    image_size = row_size * height
    file_header = struct.pack("<2sIHHI", b"BM", offset + image_size, 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, depth, compression, image_size, 3780, 3780, 0, 0)
    return file_header + info


def save(path, width, rows, depth, compression=0, table=b""):
    height, used = rows.shape
    row_size = (used + 3) // 4 * 4
    padded = np.zeros((height, row_size), dtype=np.uint8)
    padded[:, :used] = rows
    with open(path, "wb") as f:
        f.write(headers(width, height, depth, compression, len(table), row_size))
        f.write(table)
        f.write(padded[::-1].tobytes())  # bottom row first


def save_true_colour(path, rgb, depth):
    height, width, _ = rgb.shape
    bgr = rgb[:, :, ::-1]
    if depth == 32:
        bgr = np.concatenate([bgr, np.full((height, width, 1), 255, dtype=np.uint8)], axis=-1)
    save(path, width, np.ascontiguousarray(bgr).reshape(height, -1), depth)


def save_565(path, rgb):
    height, width, _ = rgb.shape
    r, g, b = (rgb[:, :, c].astype(np.uint16) for c in range(3))
    words = (r >> 3) << 11 | (g >> 2) << 5 | b >> 3
    masks = struct.pack("<III", 0xF800, 0x07E0, 0x001F)
    save(path, width, words.astype("<u2").view(np.uint8).reshape(height, -1), 16, compression=3, table=masks)


def save_indexed(path, rgb, depth):
    height, width, _ = rgb.shape
    colours = 1 << depth
    quantized = Image.fromarray(rgb, "RGB").quantize(colours, method=Image.Quantize.MEDIANCUT,
                                                     dither=Image.Dither.FLOYDSTEINBERG)
    indices = np.asarray(quantized, dtype=np.uint8)
    palette = np.zeros((colours, 4), dtype=np.uint8)  # entries beyond the quantizer's stay black
    rgb_table = np.array(quantized.getpalette()[: 3 * colours], dtype=np.uint8).reshape(-1, 3)
    palette[: len(rgb_table), :3] = rgb_table[:, ::-1]
    if depth == 8:
        rows = indices
    elif depth == 4:
        padded = np.zeros((height, (width + 1) // 2 * 2), dtype=np.uint8)
        padded[:, :width] = indices
        rows = padded[:, 0::2] << 4 | padded[:, 1::2]
    else:
        rows = np.packbits(indices.astype(bool), axis=1)  # most significant bit first
    save(path, width, rows, depth, table=palette.tobytes())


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
    del big
    picture = photo(*small, SEED)
    save_565(os.path.join(out, "photo-16.bmp"), picture)
    for depth in (8, 4, 1):
        save_indexed(os.path.join(out, f"photo-{depth}.bmp"), picture, depth)


if __name__ == "__main__":
    main(sys.argv)
