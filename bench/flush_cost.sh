#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What the flush of a replaced file costs: `bmptool brightness` on a
# 6000 x 4000 24-bit photo-like file (72 MB), in place (the file replaced by
# rename: the new file flushed with fdatasync before the rename, its folder
# with fsync after) against the same job writing a new file (no flush),
# side by side in one hyperfine run of the release build.
#
#   bench/flush_cost.sh [--runs N] [--warmup N] [--keep]
#
# Before each timed run the input is copied afresh and everything is
# written out (sync), so that no run pays for the writeback of the one
# before it. A new file's data still reaches the disk after the command has
# returned; the flush makes the in-place run wait for it. On a machine that
# other work keeps busy the medians wander; the fastest runs are the least
# disturbed, so the difference between them is printed too. The files go
# to a fresh folder under $TMPDIR (or /tmp), which must be on a disk for
# the figure to mean anything (on tmpfs a flush costs nothing).
#
# Needs cmake and a C++ compiler, hyperfine, and /usr/bin/python3 with numpy
# and Pillow (for make_inputs.py).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
runs=20 warmup=2 keep=0
source "$here/common.sh"
parse_options "$@"
need_tools hyperfine

build_release bmptool
bmptool=$root/build/release/tools/bmptool

make_work_folder flush

say "making a 6000 x 4000 24-bit input in $work"
/usr/bin/python3 -c '
import sys
sys.path.insert(0, sys.argv[1])
import make_inputs as m
m.save_true_colour(sys.argv[2], m.photo(6000, 4000, m.SEED), 24)
' "$here" "$work/photo-24.bmp"

q() { printf '%q' "$1"; }
photo=$(q "$work/photo-24.bmp") in_place=$(q "$work/in-place.bmp") input=$(q "$work/input.bmp")
new=$(q "$work/new.bmp")
say "file system: $(df -T "$work" | awk 'NR==2 {print $2 " (" $7 ")"}'); load: $(cut -d' ' -f1-3 /proc/loadavg)"
hyperfine --warmup "$warmup" --runs "$runs" --style basic --export-json "$work/flush.json" \
    --prepare "cp $photo $in_place && sync" \
    -n "in place (flushed)" "$(q "$bmptool") brightness $in_place $in_place 150" \
    --prepare "cp $photo $input && rm -f $new && sync" \
    -n "to a new file (not flushed)" "$(q "$bmptool") brightness $input $new 150" >&2
/usr/bin/python3 - "$work/flush.json" <<'REPORT'
import json, statistics, sys
results = json.load(open(sys.argv[1]))["results"]
ms = lambda seconds: 1000 * seconds
print("| run | median | mean ± σ | min | max |")
print("|---|---:|---:|---:|---:|")
for r in results:
    print(f"| {r['command']} | {ms(r['median']):.0f} ms | {ms(r['mean']):.0f} ± {ms(r['stddev']):.0f} ms "
          f"| {ms(r['min']):.0f} ms | {ms(r['max']):.0f} ms |")
flushed, unflushed = (statistics.median(r["times"]) for r in results)
fastest_flushed, fastest_unflushed = (min(r["times"]) for r in results)
print(f"\nThe flush: {ms(flushed - unflushed):.0f} ms of median wall time ({flushed / unflushed:.2f} x), "
      f"{ms(fastest_flushed - fastest_unflushed):.0f} ms between the fastest runs; "
      f"{len(results[0]['times'])} runs each.")
REPORT
