#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What the size of the target's folder costs a save: `bmptool brightness
# IN OUT 150` on a 64 x 48 24-bit file over an existing OUT, in a folder
# that holds nothing else against one that holds 100,000 other files,
# timed side by side in one run of the release build (the two commands
# take turns, so that a change in the machine's load falls on both).
#
#   bench/folder_size_cost.sh [--files N] [--runs N] [--warmup N] [--keep]
#
# It prints the median wall time and CPU time (user + system, from the
# child's rusage) of each, and their ratio: large folder over empty one.
# With strace installed it also counts the folder listings (getdents64
# calls) of one save in each folder. The folders go to a fresh folder under
# $TMPDIR (or /tmp); each save over an existing file flushes it, so on a
# disk the figures include the disk's flushes (TMPDIR=/dev/shm leaves them
# out).
#
# Needs cmake and a C++ compiler, and python3.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
files=100000 runs=200 warmup=10 keep=0
own_option() {
    case $1 in
        --files) files=${2:?--files needs a number}; took=2 ;;
        *) return 1 ;;
    esac
}
source "$here/common.sh"
parse_options "$@"

if [[ -z ${BMPTOOL:-} ]]; then
    build_release bmptool
    BMPTOOL=$root/build/release/tools/bmptool
fi

make_work_folder folder-size
say "file system: $(df -T "$work" | awk 'NR==2 {print $2 " (" $7 ")"}'); load: $(cut -d' ' -f1-3 /proc/loadavg)"
say "making an empty folder and one of $files files in $work"

python3 - "$BMPTOOL" "$work" "$files" "$runs" "$warmup" <<'BENCH'
import os, shutil, statistics, struct, subprocess, sys, time

bmptool, work, files, runs, warmup = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])

def bmp_24(width, height):
    row = (width * 3 + 3) & ~3
    pixels = bytearray()
    for y in range(height):
        line = bytearray()
        for x in range(width):
            line += bytes(((x * 5 + y) & 255, (x * 3 + y * 7) & 255, (x + y * 11) & 255))
        pixels += line + bytes(row - len(line))
    size = 54 + len(pixels)
    return (b"BM" + struct.pack("<IHHI", size, 0, 0, 54) +
            struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0) + bytes(pixels))

picture = bmp_24(64, 48)
folders = {"empty folder": os.path.join(work, "empty"), f"{files:,} other files": os.path.join(work, "large")}
for folder in folders.values():
    os.mkdir(folder)
    for name in ("in.bmp", "out.bmp"):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(picture)
large = folders[f"{files:,} other files"]
for i in range(files):
    os.close(os.open(os.path.join(large, f"other-{i:06d}.bmp"), os.O_CREAT | os.O_WRONLY, 0o644))

def save(folder):
    """One save over the existing out.bmp: wall seconds and CPU seconds."""
    argv = [bmptool, "brightness", os.path.join(folder, "in.bmp"), os.path.join(folder, "out.bmp"), "150"]
    start = time.perf_counter()
    pid = os.posix_spawn(bmptool, argv, os.environ)
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"folder_size_cost.sh: {' '.join(argv)} failed")
    return wall, usage.ru_utime + usage.ru_stime

times = {name: ([], []) for name in folders}
for turn in range(warmup + runs):
    order = list(folders.items()) if turn % 2 == 0 else list(reversed(folders.items()))
    for name, folder in order:
        wall, cpu = save(folder)
        if turn >= warmup:
            times[name][0].append(wall)
            times[name][1].append(cpu)

def listings(folder):
    if shutil.which("strace") is None:
        return "-"
    trace = os.path.join(work, "trace.txt")
    subprocess.run(["strace", "-f", "-o", trace, "-e", "trace=getdents64,getdents", bmptool, "brightness",
                    os.path.join(folder, "in.bmp"), os.path.join(folder, "out.bmp"), "150"], check=True)
    with open(trace) as f:
        return str(sum(1 for line in f if "getdents" in line))

ms = lambda seconds: f"{1000 * seconds:.2f} ms"
print(f"bmptool brightness IN OUT 150, 64 x 48 at 24 bits, over an existing OUT; {runs} runs each, taking turns\n")
print("| folder | median wall | median CPU | getdents64 calls |")
print("|---|---:|---:|---:|")
for name, folder in folders.items():
    wall, cpu = times[name]
    print(f"| {name} | {ms(statistics.median(wall))} | {ms(statistics.median(cpu))} | {listings(folder)} |")
(empty_wall, empty_cpu), (large_wall, large_cpu) = times.values()
print(f"\nRatio, {files:,} other files over an empty folder: {statistics.median(large_wall) / statistics.median(empty_wall):.2f} x "
      f"wall, {statistics.median(large_cpu) / statistics.median(empty_cpu):.2f} x CPU")
BENCH
