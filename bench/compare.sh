#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Times the brightness job (150 %) on photo-like BMP files at every colour
# depth: bmptool (release build), a C host through the module's
# BMPBrightness (the README's host), a copy of the same file (dd bs=1M:
# the floor, since a brightening reads and writes every byte), the
# streaming limit (the least work such a job can do: one table on every
# pixel byte or word), ImageMagick, GraphicsMagick and Pillow; and a batch
# of many files through one bmptool command against cp -r of the same
# folder. Prints a markdown report: median wall time per tool, bmptool's
# time as a ratio of each of the others and of the copy, peak RSS (and
# that of bmptool info), and the depth each tool actually wrote.
#
#   bench/compare.sh [--quick] [--copy-only] [--realtime] [--turns] [--out FILE] [--runs N] [--warmup N] [--keep]
#
#   --quick      small inputs (1200x800, 800x600 and 640x360; 20 batch files),
#                1 warmup, 3 runs: a smoke run
#   --copy-only  bmptool, the module and the copy alone (no peers, no streaming
#                limit, no other forms): the figures against a copy, in a few minutes
#   --realtime   time the runs under chrt -f 10 (SCHED_FIFO; needs root), so that
#                other jobs of a shared machine do not take the cores from them
#   --turns      the commands of the main table take turns, one run each a round
#                (bench/turns.py), instead of hyperfine's all runs of one command
#                then the next: a change in a shared machine's load then falls on
#                every command alike, not on the ones that ran through it
#   --out FILE   also write the report to FILE
#   --runs N, --warmup N   timed and warmup runs of each command (default 10 and 2)
#   --keep       keep the temporary folder (inputs and outputs) and say where
#
# Inputs (bench/make_inputs.py): 24- and 32-bit at 6000x4000; 16-bit
# (5-6-5), 8-, 4- and 1-bit with a table of the picture's colours at
# 4000x3000; every depth again at 1920x1080 (bmptool, the module and the
# copy alone); for bmptool alone, the forms read beside the saver's own
# (top-down 24 bits and 32 bits with alpha bit fields at 6000x4000; RLE8,
# OS/2 1.x 8 bits and 2 bits at 4000x3000); and 200 files of 1200x800 at
# 24 bits for the batch (bench/make_batch.py). Everything goes to a fresh
# folder under $TMPDIR (or /tmp); TMPDIR=/dev/shm keeps the disk out of the
# figures. Every command runs without a shell (hyperfine -N) and writes a
# new file (or folder) each run.
#
# Needs cmake and a C++ compiler, hyperfine, ImageMagick, GraphicsMagick,
# /usr/bin/time and /usr/bin/python3 with numpy and Pillow. On Debian:
#   apt-get install hyperfine imagemagick graphicsmagick time python3-numpy python3-pil
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
quick=0 copy_only=0 out="" runs=10 warmup=2 keep=0 realtime=() timer=(hyperfine) timing=hyperfine
own_option() {
    case $1 in
        --quick) quick=1; runs=3; warmup=1 ;;
        --copy-only) copy_only=1 ;;
        --realtime) realtime=(chrt -f 10) ;;
        --turns) timer=(/usr/bin/python3 "$here/turns.py"); timing=turns ;;
        --out) out=${2:?--out needs a file}; took=2 ;;
        *) return 1 ;;
    esac
}
source "$here/common.sh"
parse_options "$@"

# ImageMagick's own binary: /usr/local/bin may hold a wrapper of the same name.
convert=/usr/bin/convert
python=/usr/bin/python3
missing=()
command -v hyperfine >/dev/null || missing+=(hyperfine)
if [[ $copy_only -eq 0 ]]; then
    [[ -x $convert ]] || missing+=(imagemagick)
    command -v gm >/dev/null || missing+=(graphicsmagick)
fi
[[ -x /usr/bin/time ]] || missing+=(time)
$python -c 'import numpy' 2>/dev/null || missing+=(python3-numpy)
$python -c 'import PIL' 2>/dev/null || missing+=(python3-pil)
if [[ ${#missing[@]} -gt 0 ]]; then
    echo "compare.sh: missing: ${missing[*]} (Debian: apt-get install ${missing[*]})" >&2
    exit 1
fi

build_release bmptool streaming_limit readme_host
bmptool=$root/build/release/tools/bmptool
limit=$root/build/release/bench/streaming_limit
# The README's C host, which loads the module by its name: the build's own.
host=$root/build/release/tests/readme_host
export LD_LIBRARY_PATH=$root/build/release/src${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}

make_work_folder compare
mkdir -p "$work/in" "$work/out"

say "making inputs in $work/in"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
size=()
[[ $quick -eq 1 ]] && size=(--quick)
$python "$here/make_inputs.py" "$work/in" "${size[@]}"
batch_files=200
[[ $quick -eq 1 ]] && batch_files=20
mkdir -p "$work/batch"
$python "$here/make_batch.py" "$work/batch" "$batch_files"

depths=(24 32 16 8 4 1)
tools=(bmptool export copy limit imagemagick graphicsmagick pillow)
[[ $copy_only -eq 1 ]] && tools=(bmptool export copy)
# The 1920x1080 inputs: bmptool, the module and the copy alone.
hd_tools=(bmptool export copy)
magick_ops=(-channel RGB -evaluate multiply 1.5 +channel)
# GraphicsMagick names no RGB channel set for -operator; All is red, green
# and blue (and opacity, which multiplying leaves opaque pixels opaque).
gm_ops=(-operator All multiply 1.5)

# Sets cmd to the command line of tool for the input of depth (of the
# picture named, photo by default), and outfile to what it writes.
command_for() {
    local tool=$1 depth=$2 picture=${3:-photo}
    local in=$work/in/$picture-$2.bmp
    outfile=$work/out/$1-$picture-$2.bmp
    case $tool in
        bmptool) cmd=("$bmptool" brightness "$in" "$outfile" 150) ;;
        export) cmd=("$host" "$in" "$outfile" 150) ;;
        copy) cmd=(dd "if=$in" "of=$outfile" bs=1M status=none) ;;
        limit) cmd=("$limit" "$in" "$outfile" 150) ;;
        imagemagick)
            # Same depth: a palette without RLE at 1, 4, 8; 5-6-5 bit fields at
            # 16 (in a 124-byte header: the 40-byte BMP3 form omits the masks);
            # BI_RGB with the fourth byte at 32.
            case $depth in
                1|4|8) cmd=("$convert" "$in" "${magick_ops[@]}" -type Palette -compress None "BMP3:$outfile") ;;
                16) cmd=("$convert" "$in" "${magick_ops[@]}" -define bmp:subtype=RGB565 "BMP:$outfile") ;;
                24) cmd=("$convert" "$in" "${magick_ops[@]}" -type TrueColor "BMP3:$outfile") ;;
                32) cmd=("$convert" "$in" "${magick_ops[@]}" -define bmp3:alpha=true "BMP3:$outfile") ;;
            esac ;;
        graphicsmagick)
            # Same depth where it can: a palette without RLE at 1, 4, 8; 32 bits
            # only as bit fields in a 108-byte header; no 16-bit BMP at all.
            case $depth in
                1|4|8) cmd=(gm convert "$in" "${gm_ops[@]}" -type Palette -compress None "BMP3:$outfile") ;;
                32) cmd=(gm convert "$in" "${gm_ops[@]}" "BMP:$outfile") ;;
                *) cmd=(gm convert "$in" "${gm_ops[@]}" "BMP3:$outfile") ;;
            esac ;;
        pillow) cmd=("$python" "$here/pillow_brightness.py" "$in" "$outfile" 150) ;;
    esac
}

# Every timed brightening: picture, depth, tool.
runs_list=()
for depth in "${depths[@]}"; do
    for tool in "${tools[@]}"; do runs_list+=("photo $depth $tool"); done
done
for depth in "${depths[@]}"; do
    for tool in "${hd_tools[@]}"; do runs_list+=("hd $depth $tool"); done
done
# The hyperfine name of a run: "TOOL DEPTH" for the large pictures,
# "TOOL hd-DEPTH" for the 1920x1080 ones.
run_name() { [[ $1 == photo ]] && echo "$3 $2" || echo "$3 $1-$2"; }

# One run of every command under /usr/bin/time: the peak RSS, and a check
# that each one works and writes a file, before anything is timed.
say "one run each for peak RSS"
: > "$work/rss.tsv"
for entry in "${runs_list[@]}"; do
    read -r picture depth tool <<< "$entry"
    command_for "$tool" "$depth" "$picture"
    rm -f "$outfile"
    if ! /usr/bin/time -o "$work/rss-one" -f %M "${cmd[@]}" >"$work/log" 2>&1; then
        say "$tool failed on $picture-$depth.bmp:"; cat "$work/log" >&2; exit 1
    fi
    [[ -s $outfile ]] || { say "$tool wrote nothing for $picture-$depth.bmp"; exit 1; }
    printf '%s\t%s\t%s\n' "$(run_name "$picture" "$depth" "$tool")" "$depth" "$(tail -n1 "$work/rss-one")" \
        >> "$work/rss.tsv"
done
# bmptool info reads the headers only: its memory must not grow with the
# image either.
: > "$work/info-rss.tsv"
for depth in "${depths[@]}"; do
    /usr/bin/time -o "$work/rss-one" -f %M "$bmptool" info "$work/in/photo-$depth.bmp" >/dev/null
    printf 'info %s\t%s\t%s\n' "$depth" "$depth" "$(tail -n1 "$work/rss-one")" >> "$work/info-rss.tsv"
done
# What each tool wrote, from the headers of these outputs.
: > "$work/written.tsv"
for depth in "${depths[@]}"; do
    for tool in "${tools[@]}"; do
        command_for "$tool" "$depth"
        printf '%s\t%s\t%s\n' "$tool" "$depth" "$outfile" >> "$work/written.tsv"
    done
done
$python - "$work/written.tsv" <<'PY' > "$work/written-headers.tsv"
import struct, sys
for line in open(sys.argv[1]):
    tool, depth, path = line.rstrip("\n").split("\t")
    with open(path, "rb") as f:
        head = f.read(54)
    size, = struct.unpack_from("<I", head, 14)
    bits, compression = struct.unpack_from("<HI", head, 28)
    print(f"{tool}\t{depth}\t{bits}\t{compression}\t{size}")
PY

# The batch: one bmptool command over the folder, against cp -r of it,
# each into a folder that does not exist yet.
batch_cmd=("$bmptool" brightness -p 150 -o "$work/out/batch" "$work/batch")
copy_cmd=(cp -r "$work/batch" "$work/out/batch-copy")
for name in batch copy; do
    rm -rf "$work/out/batch" "$work/out/batch-copy"
    [[ $name == batch ]] && one=("${batch_cmd[@]}") || one=("${copy_cmd[@]}")
    if ! /usr/bin/time -o "$work/rss-one" -f %M "${one[@]}" >"$work/log" 2>&1; then
        say "the $name of $batch_files files failed:"; cat "$work/log" >&2; exit 1
    fi
    printf '%s\t0\t%s\n' "$name batch" "$(tail -n1 "$work/rss-one")" >> "$work/rss.tsv"
done

# The forms read beside the saver's own: bmptool alone, its peak RSS
# (brightness and info) and, below, its time.
forms=(24-topdown 32-alpha 8-rle 8-os2 2)
[[ $copy_only -eq 1 ]] && forms=()
: > "$work/forms-rss.tsv"
for form in "${forms[@]}"; do
    in=$work/in/form-$form.bmp
    if ! /usr/bin/time -o "$work/rss-one" -f %M "$bmptool" brightness "$in" "$work/out/form-$form.bmp" 150 \
            >"$work/log" 2>&1; then
        say "bmptool failed on form-$form.bmp:"; cat "$work/log" >&2; exit 1
    fi
    brightness_kib=$(tail -n1 "$work/rss-one")
    /usr/bin/time -o "$work/rss-one" -f %M "$bmptool" info "$in" >/dev/null
    printf '%s\t%s\t%s\n' "$form" "$brightness_kib" "$(tail -n1 "$work/rss-one")" >> "$work/forms-rss.tsv"
done

# Every command side by side in one hyperfine run (or in turns), without a
# shell.
say "timing with $timing (warmup $warmup, runs $runs)"
args=(-N --warmup "$warmup" --runs "$runs" --style basic --export-json "$work/times.json")
for entry in "${runs_list[@]}"; do
    read -r picture depth tool <<< "$entry"
    command_for "$tool" "$depth" "$picture"
    args+=(--prepare "rm -f $(printf %q "$outfile")")
    args+=(-n "$(run_name "$picture" "$depth" "$tool")" "$(printf '%q ' "${cmd[@]}")")
done
args+=(--prepare "rm -rf $(printf %q "$work/out/batch")" -n "bmptool batch" "$(printf '%q ' "${batch_cmd[@]}")")
args+=(--prepare "rm -rf $(printf %q "$work/out/batch-copy")" -n "copy batch" "$(printf '%q ' "${copy_cmd[@]}")")
"${realtime[@]}" "${timer[@]}" "${args[@]}" >&2
form_args=(-N --warmup "$warmup" --runs "$runs" --style basic --export-json "$work/forms-times.json")
for form in "${forms[@]}"; do
    outfile=$work/out/form-$form.bmp
    form_args+=(--prepare "rm -f $(printf %q "$outfile")")
    form_args+=(-n "$form" "$(printf '%q ' "$bmptool" brightness "$work/in/form-$form.bmp" "$outfile" 150)")
done
if [[ ${#forms[@]} -gt 0 ]]; then
    "${realtime[@]}" hyperfine "${form_args[@]}" >&2
else
    echo '{"results": []}' > "$work/forms-times.json"
fi
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

report=$work/report.md
commit=$(git -C "$root" rev-parse --short HEAD)
git -C "$root" diff --quiet HEAD -- src tools || commit+=" (with uncommitted changes in src/ or tools/)"
versions="$(hyperfine --version); $(dd --version | head -n1)"
if [[ $copy_only -eq 0 ]]; then
    versions="$($convert -version | head -n1 | cut -d' ' -f2-3); $(gm version | head -n1 | cut -d' ' -f1-2)"
    versions+="; Pillow $($python -c 'import PIL; print(PIL.__version__)'); $(hyperfine --version)"
    versions+="; $(dd --version | head -n1)"
fi
$python "$here/compare_table.py" \
    --tools "${tools[*]}" --batch-files "$batch_files" \
    --times "$work/times.json" --rss "$work/rss.tsv" --info-rss "$work/info-rss.tsv" \
    --written "$work/written-headers.tsv" --inputs "$work/in" \
    --forms-times "$work/forms-times.json" --forms-rss "$work/forms-rss.tsv" \
    --runs "$runs" --warmup "$warmup" --load-before "$load_before" --load-after "$load_after" \
    --scheduling "${realtime[*]:-normal}" --timing "$timing" \
    --commit "$commit" \
    --tmpdir "$(df -T "$work" | awk 'NR==2 {print $2 " (" $7 ")"}')" \
    --versions "$versions" \
    > "$report"
cat "$report"
if [[ -n $out ]]; then cp "$report" "$out"; say "report written to $out"; fi
