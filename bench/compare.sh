#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Times the brightness job (150 %) on photo-like BMP files at every colour
# depth: bmptool (release build), the streaming limit (the least work such a
# job can do: one table on every pixel byte or word), ImageMagick,
# GraphicsMagick and Pillow. Prints a markdown report: median wall time per
# tool, bmptool's time as a ratio of each of the others, peak RSS (and that
# of bmptool info), and the depth each tool actually wrote.
#
#   bench/compare.sh [--quick] [--out FILE] [--runs N] [--warmup N] [--keep]
#
#   --quick     small inputs (1200x800 and 800x600), 1 warmup, 3 runs: a smoke run
#   --out FILE  also write the report to FILE
#   --runs N, --warmup N   hyperfine's timed and warmup runs (default 10 and 2)
#   --keep      keep the temporary folder (inputs and outputs) and say where
#
# Inputs (bench/make_inputs.py): 24- and 32-bit at 6000x4000; 16-bit
# (5-6-5), 8-, 4- and 1-bit with a table of the picture's colours at
# 4000x3000; and for bmptool alone, the forms read beside the saver's own
# (top-down 24 bits and 32 bits with alpha bit fields at 6000x4000; RLE8,
# OS/2 1.x 8 bits and 2 bits at 4000x3000). Everything goes to a fresh
# folder under $TMPDIR (or /tmp); TMPDIR=/dev/shm keeps the disk out of the
# figures.
#
# Needs cmake and a C++ compiler, hyperfine, ImageMagick, GraphicsMagick,
# /usr/bin/time and /usr/bin/python3 with numpy and Pillow. On Debian:
#   apt-get install hyperfine imagemagick graphicsmagick time python3-numpy python3-pil
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
quick=0 out="" runs=10 warmup=2 keep=0
while [[ $# -gt 0 ]]; do
    case $1 in
        --quick) quick=1; runs=3; warmup=1 ;;
        --out) out=${2:?--out needs a file}; shift ;;
        --runs) runs=${2:?--runs needs a number}; shift ;;
        --warmup) warmup=${2:?--warmup needs a number}; shift ;;
        --keep) keep=1 ;;
        -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
        *) echo "compare.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
    esac
    shift
done

# ImageMagick's own binary: /usr/local/bin may hold a wrapper of the same name.
convert=/usr/bin/convert
python=/usr/bin/python3
missing=()
command -v hyperfine >/dev/null || missing+=(hyperfine)
[[ -x $convert ]] || missing+=(imagemagick)
command -v gm >/dev/null || missing+=(graphicsmagick)
[[ -x /usr/bin/time ]] || missing+=(time)
$python -c 'import numpy' 2>/dev/null || missing+=(python3-numpy)
$python -c 'import PIL' 2>/dev/null || missing+=(python3-pil)
if [[ ${#missing[@]} -gt 0 ]]; then
    echo "compare.sh: missing: ${missing[*]} (Debian: apt-get install ${missing[*]})" >&2
    exit 1
fi

source "$here/common.sh"

build_release bmptool streaming_limit
bmptool=$root/build/release/tools/bmptool
limit=$root/build/release/bench/streaming_limit

make_work_folder compare
mkdir -p "$work/in" "$work/out"

say "making inputs in $work/in"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
size=()
[[ $quick -eq 1 ]] && size=(--quick)
$python "$here/make_inputs.py" "$work/in" "${size[@]}"

depths=(24 32 16 8 4 1)
tools=(bmptool limit imagemagick graphicsmagick pillow)
magick_ops=(-channel RGB -evaluate multiply 1.5 +channel)
# GraphicsMagick names no RGB channel set for -operator; All is red, green
# and blue (and opacity, which multiplying leaves opaque pixels opaque).
gm_ops=(-operator All multiply 1.5)

# Sets cmd to the command line of tool for the input of depth.
command_for() {
    local tool=$1 depth=$2 in=$work/in/photo-$2.bmp outfile=$work/out/$1-$2.bmp
    case $tool in
        bmptool) cmd=("$bmptool" brightness "$in" "$outfile" 150) ;;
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

# One run of every command under /usr/bin/time: the peak RSS, and a check
# that each one works and writes a file, before anything is timed.
say "one run each for peak RSS"
: > "$work/rss.tsv"
for depth in "${depths[@]}"; do
    for tool in "${tools[@]}"; do
        rm -f "$work/out/$tool-$depth.bmp"
        command_for "$tool" "$depth"
        if ! /usr/bin/time -o "$work/rss-one" -f %M "${cmd[@]}" >"$work/log" 2>&1; then
            say "$tool failed on the $depth-bit input:"; cat "$work/log" >&2; exit 1
        fi
        [[ -s $work/out/$tool-$depth.bmp ]] || { say "$tool wrote nothing for the $depth-bit input"; exit 1; }
        printf '%s\t%s\t%s\n' "$tool" "$depth" "$(tail -n1 "$work/rss-one")" >> "$work/rss.tsv"
    done
done
# bmptool info reads the headers only: its memory must not grow with the
# image either.
: > "$work/info-rss.tsv"
for depth in "${depths[@]}"; do
    /usr/bin/time -o "$work/rss-one" -f %M "$bmptool" info "$work/in/photo-$depth.bmp" >/dev/null
    printf 'info\t%s\t%s\n' "$depth" "$(tail -n1 "$work/rss-one")" >> "$work/info-rss.tsv"
done
# What each tool wrote, from the headers of these outputs.
: > "$work/written.tsv"
for depth in "${depths[@]}"; do
    for tool in "${tools[@]}"; do
        printf '%s\t%s\t%s\n' "$tool" "$depth" "$work/out/$tool-$depth.bmp" >> "$work/written.tsv"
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

# The forms read beside the saver's own: bmptool alone, its peak RSS
# (brightness and info) and, below, its time.
forms=(24-topdown 32-alpha 8-rle 8-os2 2)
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

say "timing with hyperfine (warmup $warmup, runs $runs)"
args=(--warmup "$warmup" --runs "$runs" --style basic --export-json "$work/times.json")
for depth in "${depths[@]}"; do
    for tool in "${tools[@]}"; do
        command_for "$tool" "$depth"
        args+=(--prepare "rm -f $(printf %q "$work/out/$tool-$depth.bmp")")
        args+=(-n "$tool $depth" "$(printf '%q ' "${cmd[@]}")")
    done
done
hyperfine "${args[@]}" >&2
form_args=(--warmup "$warmup" --runs "$runs" --style basic --export-json "$work/forms-times.json")
for form in "${forms[@]}"; do
    outfile=$work/out/form-$form.bmp
    form_args+=(--prepare "rm -f $(printf %q "$outfile")")
    form_args+=(-n "$form" "$(printf '%q ' "$bmptool" brightness "$work/in/form-$form.bmp" "$outfile" 150)")
done
hyperfine "${form_args[@]}" >&2
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

report=$work/report.md
commit=$(git -C "$root" rev-parse --short HEAD)
git -C "$root" diff --quiet HEAD -- src tools || commit+=" (with uncommitted changes in src/ or tools/)"
versions="$($convert -version | head -n1 | cut -d' ' -f2-3); $(gm version | head -n1 | cut -d' ' -f1-2)"
versions+="; Pillow $($python -c 'import PIL; print(PIL.__version__)'); $(hyperfine --version)"
$python "$here/compare_table.py" \
    --times "$work/times.json" --rss "$work/rss.tsv" --info-rss "$work/info-rss.tsv" --written "$work/written-headers.tsv" --inputs "$work/in" \
    --forms-times "$work/forms-times.json" --forms-rss "$work/forms-rss.tsv" \
    --runs "$runs" --warmup "$warmup" --load-before "$load_before" --load-after "$load_after" \
    --commit "$commit" \
    --tmpdir "$(df -T "$work" | awk 'NR==2 {print $2 " (" $7 ")"}')" \
    --versions "$versions" \
    > "$report"
cat "$report"
if [[ -n $out ]]; then cp "$report" "$out"; say "report written to $out"; fi
