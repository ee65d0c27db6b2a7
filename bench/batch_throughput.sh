#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Files per second of bmptool's many-file brightness form against a shell
# loop that starts one bmptool process per file, side by side in one
# hyperfine run. Both brighten the same inputs by 150 % into an empty
# output folder (new files, emptied before every run), and both use
# nothing but bmptool.
#
#   bench/batch_throughput.sh [--files N] [--runs N] [--jobs N] [--keep]
#
#   --files N   inputs (default 1000), each 1200 x 800 at 24 bits (2.9 MB)
#   --runs N    timed runs of each command (default 5, after 1 warmup)
#   --jobs N    the batch's -j (default: bmptool's own, the processors this
#               process may use)
#   --keep      keep the temporary folder and say where
#
# Prints both commands' median times, files per second and the ratio
# batch / loop. Files go to a fresh folder under $TMPDIR (or /tmp), about
# 6 GB for 1000 files; TMPDIR=/dev/shm keeps the disk out of the figures.
# Needs cmake, a C++ compiler, hyperfine and python3.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
files=1000 runs=5 jobs="" keep=0
own_option() {
    case $1 in
        --files) files=${2:?--files needs a number}; took=2 ;;
        --jobs) jobs=${2:?--jobs needs a number}; took=2 ;;
        *) return 1 ;;
    esac
}
source "$here/common.sh"
parse_options "$@"
need_tools hyperfine

build_release bmptool
bmptool=$root/build/release/tools/bmptool

make_work_folder batch
mkdir -p "$work/in" "$work/out"

say "making $files inputs of 1200 x 800 at 24 bits in $work/in"
python3 "$here/make_batch.py" "$work/in" "$files"

jobs_option=()
[[ -n $jobs ]] && jobs_option=(-j "$jobs")
loop="for f in '$work'/in/*.bmp; do '$bmptool' brightness \"\$f\" '$work'/out/\"\${f##*/}\" 150 || exit 1; done"
batch="'$bmptool' brightness -p 150 ${jobs_option[*]} -o '$work/out' '$work/in'"

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
say "timing (load average before: $load_before)"
hyperfine --shell=bash --warmup 1 --runs "$runs" --style basic \
    --prepare "rm -rf '$work/out' && mkdir '$work/out'" \
    --command-name "loop: one process per file" "$loop" \
    --command-name "batch: bmptool brightness -p 150 ${jobs_option[*]} -o OUT IN" "$batch" \
    --export-json "$work/times.json" >&2
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

python3 - "$work/times.json" "$files" "$load_before" "$load_after" "$(nproc)" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
files = int(sys.argv[2])
loop, batch = (r["median"] for r in results)
print(f"{files} files of 1200 x 800 at 24 bits, {sys.argv[5]} processors, load average {sys.argv[3]} before, {sys.argv[4]} after")
print(f"loop  (one process per file): {loop:7.2f} s median, {files / loop:7.1f} files/s")
print(f"batch (one command):          {batch:7.2f} s median, {files / batch:7.1f} files/s")
print(f"batch / loop: {loop / batch:.2f} x the files per second")
PY
