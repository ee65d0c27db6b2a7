#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the seed corpus of the fuzz harnesses: tiny BMP files, one per
colour depth and header variant, and for the harnesses that take
parameters from the end of their input, those files with parameter bytes
appended.

    make_corpus.py           rewrite fuzz/corpus/<harness>/
    make_corpus.py --check   exit 1 unless fuzz/corpus/ holds exactly this

Standard library only. Every seed stays well under 1 KB, which is why the
8-bit seeds carry short colour tables (a full one alone is 1024 bytes).
"""

import struct
import sys
from pathlib import Path

CORPUS = Path(__file__).resolve().parent / "corpus"


def pseudo_random_bytes(count, seed):
    """A fixed byte sequence (a linear congruential generator), so that the
    seeds are the same on every run."""
    out = bytearray()
    state = seed & 0xFFFFFFFF
    for _ in range(count):
        state = (state * 1103515245 + 12345) & 0xFFFFFFFF
        out.append((state >> 16) & 0xFF)
    return bytes(out)


def row_size(width, depth):
    return ((width * depth + 7) // 8 + 3) // 4 * 4


def bmp(width, height, depth, *, compression=0, info_size=40, table=None, masks=None, gap=0,
        pixels=None, off_bits=None, ppm=(2835, 2835), seed=1, cut=None, extra_info=None):
    """One BMP file: headers, the rest of a longer information header (the
    masks at its start for bit fields), the colour table, a gap and the
    rows (or RLE data, given as pixels). Rows are pseudo-random bytes unless
    given; indexed rows hold indices within the table's size. An
    information header of 12 bytes is OS/2 1.x's (16-bit width, height,
    planes and depth; 3-byte table entries), one of 16 bytes the start of
    OS/2 2.x's. `cut` drops bytes from the end."""
    if table is None and depth in (1, 2, 4, 8):
        table = [(i * 37 % 256, i * 91 % 256, i * 53 % 256, 0) for i in range(1 << depth)]
    entry_size = 3 if info_size == 12 else 4
    table_bytes = b"".join(bytes(entry)[:entry_size] for entry in (table or []))
    after_info = b""
    if masks is not None:
        after_info = b"".join(struct.pack("<I", mask) for mask in masks)
    if info_size > 40:
        surplus = info_size - 40
        after_info = (after_info + (extra_info or bytes(surplus)))[:surplus].ljust(surplus, b"\0")
    if pixels is None:
        raw = bytearray(pseudo_random_bytes(row_size(width, depth) * abs(height), seed))
        if depth in (1, 2, 4, 8) and table:
            limit = len(table)
            per_byte = 8 // depth
            for i, byte in enumerate(raw):
                # Keep every index inside the entries the file holds.
                indices = [(byte >> (8 - depth * (k + 1))) & ((1 << depth) - 1) for k in range(per_byte)]
                packed = 0
                for k, index in enumerate(indices):
                    packed |= (index % limit) << (8 - depth * (k + 1))
                raw[i] = packed
        pixels = bytes(raw)
    size_image = len(pixels)
    if info_size == 12:
        info = struct.pack("<IHHHH", 12, width, height, 1, depth)
    elif info_size == 16:
        info = struct.pack("<IiiHH", 16, width, height, 1, depth)
    else:
        info = struct.pack("<IiiHHIIiiII", 40 if info_size <= 40 else info_size, width, height, 1, depth,
                           compression, size_image, ppm[0], ppm[1], len(table or []), 0)
    header_end = 14 + len(info) + len(after_info)
    if off_bits is None:
        off_bits = header_end + len(table_bytes) + gap
    file_size = (off_bits + size_image) & 0xFFFFFFFF
    head = b"BM" + struct.pack("<IHHI", file_size, 0, 0, off_bits)
    data = head + info + after_info + table_bytes + bytes(gap) + pixels
    if cut:
        data = data[:-cut]
    return data


def loader_seeds():
    """BMP files for the loader: every depth, every header variant the
    loader treats differently, short tables and gaps, files that end early
    and a few that it refuses."""
    gray4 = [(17 * i, 17 * i, 17 * i, 0) for i in range(16)]
    # Duplicate colours (only their Reserved bytes differ) and ties, for the
    # nearest-entry rule when indexed images are saved.
    ties = [(0, 0, 0, 0), (10, 10, 10, 1), (10, 10, 10, 2), (20, 20, 20, 0), (30, 30, 30, 7)] + \
        [(255, 255, 255, 9)] * 11
    v5_tail = bytes(range(84))
    table16 = [(i * 16, 255 - i * 16, i * 7, 0) for i in range(16)]
    # RLE8 rows of 7 pixels: a run and a literal of 3 (padded) and a run;
    # a run of 7; a delta over and down, a run; an end of the picture.
    rle8 = (b"\x03\x01\x00\x03\x02\x03\x04\x00\x01\x05\x00\x00" + b"\x07\x06\x00\x00"
            + b"\x00\x02\x03\x01\x02\x07\x00\x00" + b"\x00\x01")
    # RLE4 rows of 9: a run of two indices, a literal of 5 (3 bytes and a
    # pad), an end of line; a delta down; an early end of line.
    rle4 = b"\x04\x12\x00\x05\x34\x56\x70\x00\x00\x00" + b"\x00\x02\x02\x01" + b"\x03\xab\x00\x00"
    # RLE24 (OS/2 2.x, compression 4 at 24 bits) rows of 5: a run (count,
    # Blue, Green, Red), a literal of 3 (9 bytes and a pad), an end of
    # line; a literal of 4 (12 bytes), a delta down; a run that goes past
    # the row's end, an end of the picture.
    rle24 = (b"\x02\x01\x02\x03" + b"\x00\x03" + bytes(range(10, 19)) + b"\x00" + b"\x00\x00"
             + b"\x00\x04" + bytes(range(40, 52)) + b"\x00\x02\x00\x01"
             + b"\x03\x07\x08\x09" + b"\x00\x01")
    return {
        "d1-w10-h3.bmp": bmp(10, 3, 1),
        "d1-offbits57-white-table.bmp": bmp(9, 2, 1, table=[], off_bits=57),
        # No white in the table and both entries equally far from it: the
        # rows that do not arrive stay white and are saved as entry 0.
        "d1-tie-white-cut.bmp": bmp(12, 3, 1, table=[(255, 255, 0, 0), (0, 255, 255, 0)], seed=25)[:70],
        "d1-w33-h2-standard.bmp": bmp(33, 2, 1, table=[(0, 0, 0, 0), (255, 255, 255, 0)], seed=5),
        "d4-w3-h2.bmp": bmp(3, 2, 4),
        "d4-gray-gap3.bmp": bmp(5, 3, 4, table=gray4, gap=3, seed=2),
        "d4-ties-reserved.bmp": bmp(7, 2, 4, table=ties, seed=3),
        "d4-v4-header.bmp": bmp(4, 2, 4, info_size=108, seed=4),
        "d4-table-cut.bmp": bmp(4, 2, 4, seed=6, off_bits=118)[:90],
        "d8-table16.bmp": bmp(5, 4, 8, table=[(i * 16, 255 - i * 16, i * 7, 0) for i in range(16)]),
        "d8-table2.bmp": bmp(6, 2, 8, table=[(0, 0, 0, 0), (200, 100, 50, 0)], seed=7),
        "d8-v5-table16.bmp": bmp(3, 3, 8, info_size=124, table=[(i, i * 2, i * 3, i) for i in range(16)],
                                 extra_info=v5_tail, seed=8),
        "d8-no-table.bmp": bmp(4, 2, 8, table=[], seed=9),
        "d16-c0-555.bmp": bmp(3, 2, 16, seed=10),
        "d16-c3-565-w3.bmp": bmp(3, 3, 16, compression=3, masks=(0xF800, 0x07E0, 0x001F), seed=11),
        "d16-c3-v4-444.bmp": bmp(4, 2, 16, compression=3, info_size=108, masks=(0x0F00, 0x00F0, 0x000F), seed=12),
        "d16-c3-v5-565.bmp": bmp(2, 2, 16, compression=3, info_size=124, masks=(0xF800, 0x07E0, 0x001F), seed=13),
        "d16-c3-high-masks.bmp": bmp(3, 1, 16, compression=3, masks=(0xFFFF0000, 0x00FF00FF, 0x8001), seed=14),
        "d16-c3-masks-cut.bmp": bmp(2, 2, 16, compression=3, masks=(0xF800, 0x07E0, 0x001F))[:61],
        "d16-c0-odd-cut.bmp": bmp(3, 3, 16, seed=15, cut=3),
        "d24-w3-h2.bmp": bmp(3, 2, 24, seed=16),
        # Channels where rounding decides a brightness result (100 at 108 %
        # gives 108, 100 at 99 % gives 98, 128 at 200 % gives 255).
        "d24-channels.bmp": bmp(3, 2, 24, pixels=bytes([100, 100, 100, 200, 25, 50, 127, 128, 255, 0, 0, 0,
                                                         75, 125, 150, 175, 225, 250, 1, 2, 3, 0, 0, 0])),
        "d24-w1-h1.bmp": bmp(1, 1, 24, seed=17, ppm=(0, 0)),
        "d24-v5-gap.bmp": bmp(2, 3, 24, info_size=124, gap=5, seed=18),
        "d24-last-row-short.bmp": bmp(3, 3, 24, seed=19, cut=1),
        "d24-headers-only.bmp": bmp(2, 2, 24, pixels=b""),
        "d24-offbits-negative.bmp": bmp(2, 2, 24, seed=20, off_bits=0xFFFFFFF0),
        "d32-w2-h3.bmp": bmp(2, 3, 32, seed=21, ppm=(-1, 0x7FFFFFFF)),
        "d32-v4-header.bmp": bmp(3, 1, 32, info_size=108, seed=22),
        # Large enough for pixel stores mapped from the kernel, with no pixel
        # data: fuzzed only when KORVEXA_FUZZ_MAX_PIXELS allows their size.
        "large-d24-1100x1000-no-rows.bmp": bmp(1100, 1000, 24, pixels=b""),
        "large-d8-800x1500-one-row.bmp": bmp(800, 1500, 8, table=[(i, 255 - i, 7 * i % 256, 0) for i in range(4)],
                                               pixels=bytes(i % 4 for i in range(800))),
        "large-d16-2048x600-c3.bmp": bmp(2048, 600, 16, compression=3, masks=(0xF800, 0x07E0, 0x001F),
                                         pixels=pseudo_random_bytes(600, 26)),
        # Top-down rows, 2 bits, OS/2 headers.
        "d24-top-down.bmp": bmp(2, -2, 24, seed=23),
        "d8-top-down-cut.bmp": bmp(5, -3, 8, table=table16, seed=27, cut=7),
        "d1-top-down.bmp": bmp(13, -2, 1, seed=28),
        "d2-w5-h3.bmp": bmp(5, 3, 2, seed=29),
        "d2-short-table.bmp": bmp(7, 2, 2, table=[(9, 8, 7, 0), (200, 100, 50, 0)], seed=24),
        "d8-os2-core.bmp": bmp(5, 3, 8, info_size=12, table=table16, seed=30),
        "d24-os2-core.bmp": bmp(3, 2, 24, info_size=12, seed=31),
        "d4-os2-16.bmp": bmp(4, 2, 4, info_size=16, seed=32),
        "d8-os2-64.bmp": bmp(3, 2, 8, info_size=64, table=table16[:8], seed=33),
        # RLE: runs, odd and even literals, deltas, ends of line and of the
        # picture; runs past a row's end (as ImageMagick writes them), data
        # that ends early or leaves the picture.
        "d8-rle8.bmp": bmp(7, 4, 8, compression=1, table=table16, pixels=rle8),
        "d8-rle8-cut.bmp": bmp(7, 4, 8, compression=1, table=table16, pixels=rle8[:13]),
        "d8-rle8-past-row.bmp": bmp(5, 2, 8, compression=1, table=table16,
                                    pixels=b"\x05\x02\x03\x00\x00\x00\x02\x07\x00\x03\x01\x02\x03\x00\x00\x01"),
        "d8-rle8-delta-out.bmp": bmp(4, 3, 8, compression=1, table=table16, pixels=b"\x04\x01\x00\x00\x00\x02\x01\x05"),
        "d8-rle8-top-down.bmp": bmp(6, -3, 8, compression=1, table=table16, pixels=rle8[:24]),
        "d8-rle8-garbage.bmp": bmp(4, 2, 8, compression=1, table=[(1, 2, 3, 0)] * 4),
        "d4-rle4.bmp": bmp(9, 3, 4, compression=2, pixels=rle4),
        "d4-rle4-cut.bmp": bmp(9, 3, 4, compression=2, pixels=rle4[:9]),
        "rle24-d24.bmp": bmp(5, 3, 24, compression=4, info_size=64, pixels=rle24),
        "rle24-d24-cut.bmp": bmp(5, 3, 24, compression=4, info_size=64, pixels=rle24[:30]),
        "rle24-d24-top-down.bmp": bmp(5, -3, 24, compression=4, info_size=64, pixels=rle24[:17] + b"\x00\x01"),
        "rle24-d24-delta-out.bmp": bmp(3, 2, 24, compression=4, info_size=64,
                                       pixels=b"\x01\x05\x06\x07\x00\x02\x03\x02"),
        # 32-bit bit fields, with and without alpha, in every header that
        # holds them; masks that cannot be read; masks cut short.
        "d32-bf-bgr.bmp": bmp(2, 2, 32, compression=3, masks=(0xFF0000, 0xFF00, 0xFF), seed=34),
        "d32-bf-xbgr-top-down.bmp": bmp(3, -2, 32, compression=3, masks=(0xFF000000, 0xFF0000, 0xFF00), seed=35),
        "d32-abf.bmp": bmp(3, 2, 32, compression=6, masks=(0xFF00, 0xFF0000, 0xFF000000, 0xFF), seed=36),
        "d32-v2-111110.bmp": bmp(2, 2, 32, compression=3, info_size=52, masks=(0xFFE00000, 0x1FFC00, 0x3FF), seed=37),
        "d32-v3-1010102.bmp": bmp(3, 1, 32, compression=3, info_size=56,
                                  masks=(0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000), seed=38),
        "d32-v5-alpha.bmp": bmp(2, 3, 32, compression=3, info_size=124,
                                masks=(0xFF0000, 0xFF00, 0xFF, 0xFF000000), extra_info=None, seed=39),
        "d32-v4-61754.bmp": bmp(2, 2, 32, compression=3, info_size=108,
                                masks=(0xFC00000, 0x3FFFE0, 0x1F, 0xF0000000), seed=40),
        "refused-bf-overlap.bmp": bmp(1, 1, 32, compression=3, masks=(0xFF0000, 0xFFFF00, 0xFF)),
        "refused-bf-masks-cut.bmp": bmp(1, 1, 32, compression=3, masks=(0xFF0000, 0xFF00, 0xFF))[:60],
        "refused-jpeg.bmp": bmp(2, 2, 24, compression=4, pixels=b"\xff\xd8\xff\xe0"),
        "refused-huffman.bmp": bmp(8, 1, 1, compression=3, info_size=64, pixels=b"\0" * 4),
        "refused-depth64.bmp": bmp(1, 1, 64, pixels=b"\0" * 8),
        "refused-depth3.bmp": bmp(4, 1, 3, table=[], seed=24),
        "refused-width0.bmp": bmp(0, 3, 24, pixels=b""),
        "refused-too-large.bmp": bmp(0x10000, 0x10000, 1, pixels=b"\0" * 16, table=[]),
        "refused-short-header.bmp": bmp(2, 2, 24)[:40],
        "not-bmp.bin": b"PK\x03\x04" + bytes(30),
    }


def le32(value):
    return struct.pack("<i", value)


# The brightness harness's flags bits that send an input through the export.
EXPORT = 0xF8


def brightness_seeds(files):
    """Loadable files, each with a percent and a path variant appended (see
    brightness_fuzzer.cpp: int32 percent, one flags byte). The first eight,
    one for each path variant, and a refused file also come with the flags
    that send them through the module's export (top five bits set)."""
    percents = [100, 0, 50, 99, 108, 150, 200, -7, 2147483647, 101]
    seeds = {}
    names = [name for name in sorted(files) if not name.startswith(("refused", "not-bmp"))]
    for i, name in enumerate(names):
        flags = i % 8
        stem = name.replace(".bmp", "") + f"-p{percents[i % len(percents)]}-v{flags}"
        seeds[stem + ".in"] = files[name] + le32(percents[i % len(percents)]) + bytes([flags])
        if i < 8:
            seeds[stem + "-export.in"] = files[name] + le32(percents[i % len(percents)]) + bytes([flags | EXPORT])
    for percent in (108, 99, 200, 150, 50, 0, -1):
        seeds[f"d24-channels-p{percent}-v0.in"] = files["d24-channels.bmp"] + le32(percent) + bytes([0])
    seeds["refused-jpeg-p150-v0.in"] = files["refused-jpeg.bmp"] + le32(150) + bytes([0])
    seeds["refused-jpeg-p150-v0-export.in"] = files["refused-jpeg.bmp"] + le32(150) + bytes([EXPORT])
    # RLE24 through the export too: the streaming brightening reads it.
    seeds["rle24-d24-p150-v0-export.in"] = files["rle24-d24.bmp"] + le32(150) + bytes([EXPORT])
    return seeds


def scale_copy_seeds(files):
    """Loadable files, each with rescaling and block-copy parameters
    appended (see scale_copy_fuzzer.cpp: mode, flags, int32 value, six int32
    block bounds, four key bytes)."""
    plans = [
        (b"P", 0x01, 50, (0, 2, 0, 1, 1, 0), (0, 0, 0, 0)),
        (b"W", 0x0A, 3, (-3, 9, 5, -2, -2, 1), (255, 255, 255, 0)),
        (b"H", 0x04, 5, (1, 1, 0, 3, 0, 0), (16, 32, 48, 7)),
        (b"F", 0x0F, 4, (0, 100, 100, 0, 2, 2), (0, 0, 0, 255)),
        (b"p", 0x02, 200, (2, 0, 0, 0, 0, 0), (1, 2, 3, 4)),
        (b"x", 0x01, 7, (0, 0, 0, 0, 0, 0), (0, 0, 0, 0)),
        (b"w", 0x08, -4, (-2147483648, 2147483647, -2147483648, 2147483647, -2147483648, 2147483647),
         (8, 8, 8, 0)),
        (b"h", 0x06, 1, (0, 3, 0, 3, 2147483647, -5), (255, 0, 0, 0)),
        (b"f", 0x0C, 11, (1, 4, 2, 0, -1, -1), (0, 0, 0, 0)),
        (b"P", 0x03, 2147483647, (0, 1, 0, 1, 0, 0), (0, 0, 0, 0)),
    ]
    seeds = {}
    names = [name for name in sorted(files) if not name.startswith(("refused", "not-bmp"))]
    for i, name in enumerate(names):
        mode, flags, value, block, key = plans[i % len(plans)]
        trailer = mode + bytes([flags]) + le32(value) + b"".join(le32(v) for v in block) + bytes(key)
        label = chr(mode[0]) if chr(mode[0]).isalpha() else "m"
        seeds[name.replace(".bmp", "") + f"-{label}{value}-f{flags:x}.in"] = files[name] + trailer
    return seeds


def probe_seeds(files):
    """The loader's files, and a whole file cut at every place where a
    header field starts or ends."""
    seeds = dict(files)
    whole = files["d24-w3-h2.bmp"]
    for size in (0, 1, 2, 6, 13, 14, 15, 18, 28, 29, 30, 53, 54):
        seeds[f"cut-{size:02d}.bmp"] = whole[:size]
    return seeds


def all_seeds():
    files = loader_seeds()
    return {
        "load_roundtrip": files,
        "header_probes": probe_seeds(files),
        "brightness": brightness_seeds(files),
        "scale_copy": scale_copy_seeds(files),
    }


def main():
    check = "--check" in sys.argv[1:]
    problems = []
    for harness, seeds in all_seeds().items():
        directory = CORPUS / harness
        for name, data in seeds.items():
            assert len(data) < 1024, f"{harness}/{name} is {len(data)} bytes"
            path = directory / name
            if check:
                if not path.is_file() or path.read_bytes() != data:
                    problems.append(f"{path} is missing or differs")
            else:
                directory.mkdir(parents=True, exist_ok=True)
                path.write_bytes(data)
        present = {p.name for p in directory.iterdir()} if directory.is_dir() else set()
        for stray in sorted(present - set(seeds)):
            if check:
                problems.append(f"{directory / stray} is not made by the generator")
            else:
                (directory / stray).unlink()
    for problem in problems:
        print(problem)
    if check:
        print("corpus matches the generator" if not problems else f"{len(problems)} differences")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
