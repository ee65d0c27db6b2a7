#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Files our saver writes, read by another program.

peer_roundtrip.py --tool imagemagick|pillow --writer PEER_WRITER --workdir DIR

Runs peer_writer, which saves one image at each colour depth (1, 4, 8, 16,
24, 32 bits) and the pixels it holds, then has the tool decode every file
and compares: exact, except at 16 bits, where the file keeps 5 bits of red
and blue and 6 of green, so those top bits must agree.

Exit status: 0 all files read as meant, 1 a difference or a failure,
77 the tool is not installed (CTest reports the test as skipped).
"""

import argparse
import shutil
import shlex
import subprocess
import sys
from pathlib import Path

SKIP = 77


def skip(message):
    print(f"SKIP: {message}")
    sys.exit(SKIP)


def imagemagick_decoder():
    # ImageMagick 7 installs `magick`; version 6 installs `convert`.
    program = shutil.which("magick") or shutil.which("convert")
    if program is None:
        skip("ImageMagick is not installed (neither `magick` nor `convert` is on PATH)")
    command = [program]

    def decode(path):
        size = subprocess.run(command + [str(path), "-format", "%w %h", "info:"],
                              check=True, capture_output=True).stdout.split()
        pixels = subprocess.run(command + [str(path), "-depth", "8", "rgb:-"],
                                check=True, capture_output=True).stdout
        return int(size[0]), int(size[1]), pixels

    return decode


def pillow_decoder():
    try:
        from PIL import Image
    except ImportError:
        skip(f"Pillow is not installed for {sys.executable} (package python3-pil, or pip install Pillow)")

    def decode(path):
        with Image.open(path) as image:
            return image.width, image.height, image.convert("RGB").tobytes()

    return decode


# Bits per channel (R, G, B) that survive in the file at each depth.
KEPT_BITS = {16: (5, 6, 5)}


def compare(meant, seen, width, depth):
    """Lines describing the first differences (at most five)."""
    kept = KEPT_BITS.get(depth, (8, 8, 8))
    differences = []
    for i in range(0, len(meant), 3):
        for channel, bits in enumerate(kept):
            mask = (0xFF << (8 - bits)) & 0xFF
            if meant[i + channel] & mask != seen[i + channel] & mask:
                x, y = (i // 3) % width, (i // 3) // width
                differences.append(f"  ({x},{y}): meant RGB {tuple(meant[i:i + 3])}, read {tuple(seen[i:i + 3])}")
                break
        if len(differences) == 5:
            break
    return differences


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", choices=("imagemagick", "pillow"), required=True)
    parser.add_argument("--writer", required=True, help="the peer_writer program")
    parser.add_argument("--emulator", default="", help="what runs the writer of a cross build (qemu-user)")
    parser.add_argument("--workdir", required=True, help="directory for the files written")
    args = parser.parse_args()

    decode = imagemagick_decoder() if args.tool == "imagemagick" else pillow_decoder()

    workdir = Path(args.workdir)
    shutil.rmtree(workdir, ignore_errors=True)
    workdir.mkdir(parents=True)
    writer = shlex.split(args.emulator) + [args.writer]
    written = subprocess.run(writer + [str(workdir)], check=True, capture_output=True, text=True).stdout

    failed = False
    for line in written.splitlines():
        name, width, height, depth = line.split()
        width, height, depth = int(width), int(height), int(depth)
        path = workdir / name
        meant = path.with_suffix(".rgb").read_bytes()
        try:
            seen_width, seen_height, seen = decode(path)
        except Exception as error:  # the tool refused the file
            print(f"FAIL {name}: {args.tool} could not read it: {error}")
            failed = True
            continue
        if (seen_width, seen_height) != (width, height) or len(seen) != len(meant):
            print(f"FAIL {name}: {args.tool} reads {seen_width}x{seen_height} ({len(seen)} bytes), "
                  f"written {width}x{height} ({len(meant)} bytes)")
            failed = True
            continue
        differences = compare(meant, seen, width, depth)
        if differences:
            print(f"FAIL {name}: {args.tool} reads other pixels than were saved:")
            print("\n".join(differences))
            failed = True
        else:
            print(f"ok   {name}: {width}x{height}, {depth} bits per pixel, reads as saved")
    if not written.strip():
        print("FAIL: peer_writer wrote nothing")
        failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
