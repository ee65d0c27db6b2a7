#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Turns compare.sh's measurements into its markdown report (stdout)."""

import argparse
import json
import os
import platform
import struct
import time

TITLES = {"bmptool": "bmptool", "export": "BMPBrightness", "copy": "copy (dd)", "limit": "streaming limit",
          "imagemagick": "ImageMagick", "graphicsmagick": "GraphicsMagick", "pillow": "Pillow"}
# The tools that do the job, beside bmptool (the module and the copy have
# a table of their own).
PEERS = ["limit", "imagemagick", "graphicsmagick", "pillow"]
DEPTHS = [24, 32, 16, 8, 4, 1]
FORMS = {"24-topdown": "24-bit top-down", "32-alpha": "32-bit alpha bit fields, 124-byte header",
         "8-rle": "RLE8", "8-os2": "8-bit OS/2 1.x", "2": "2-bit"}
# Why a tool's output has another depth than its input, where it is known.
REASONS = {
    ("graphicsmagick", 16): "GraphicsMagick writes no 16-bit BMP",
    ("pillow", 16): "Pillow writes no 16-bit BMP",
    ("pillow", 4): "Pillow writes palette images at 8 bits",
    ("pillow", 1): "Pillow writes only black-and-white 1-bit BMP; a coloured palette goes to 8 bits",
}


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown CPU"


def input_info(folder, depth, picture="photo"):
    path = os.path.join(folder, f"{picture}-{depth}.bmp")
    with open(path, "rb") as f:
        head = f.read(30)
    width, height = struct.unpack_from("<ii", head, 18)
    return f"{depth}-bit {width}x{height} ({os.path.getsize(path) / 1e6:.1f} MB)"


def written_text(bits, compression, header, depth):
    detail = []
    if compression == 3:
        detail.append("bit fields")
    elif compression != 0:
        detail.append(f"compression {compression}")
    if header != 40:
        detail.append(f"{header}-byte header")
    text = str(bits) + (f" ({', '.join(detail)})" if detail else "")
    return text if bits == depth else f"**{text}**"


def main():
    p = argparse.ArgumentParser()
    for name in ("tools", "batch-files", "times", "rss", "info-rss", "written", "inputs", "runs", "warmup",
                 "load-before", "load-after", "scheduling", "timing", "commit", "tmpdir", "versions", "forms-times",
                 "forms-rss"):
        p.add_argument("--" + name, required=True)
    a = p.parse_args()
    tools = a.tools.split()
    TOOLS = ["bmptool"] + [t for t in PEERS if t in tools]

    with open(a.times) as f:
        results = {r["command"]: r for r in json.load(f)["results"]}
    median = {name: r["median"] * 1000 for name, r in results.items()}
    spread = {name: r["stddev"] * 1000 for name, r in results.items()}
    cpu = {name: (r["user"] + r["system"]) * 1000 for name, r in results.items()}
    median.update({(t, d): median[f"{t} {d}"] for t in tools for d in DEPTHS})
    spread.update({(t, d): spread[f"{t} {d}"] for t in tools for d in DEPTHS})
    rss = {}
    for path in (a.rss, a.info_rss):
        with open(path) as f:
            for line in f:
                name, depth, kib = line.rstrip("\n").split("\t")
                rss[name] = int(kib) / 1024
                tool = name.split()[0]
                if name == f"{tool} {depth}":
                    rss[(tool, int(depth))] = int(kib) / 1024
    written = {}
    with open(a.written) as f:
        for line in f:
            tool, depth, bits, compression, header = line.split()
            written[(tool, int(depth))] = (int(bits), int(compression), int(header))

    out = []
    out.append("# Brightness 150 %: bmptool, the module, a copy, the streaming limit and peer tools\n")
    out.append(f"- When: {time.strftime('%Y-%m-%d %H:%M %Z')}; machine: {cpu_model()}, {os.cpu_count()} cores, "
               "shared with other jobs")
    out.append(f"- Load average (1, 5, 15 min): {a.load_before} before, {a.load_after} after; "
               f"scheduling of the timed runs: {a.scheduling}")
    out.append(f"- Commit: {a.commit}; files in a temporary folder on {a.tmpdir}")
    out.append(f"- Tools: {a.versions}")
    timed = (f"hyperfine --warmup {a.warmup} --runs {a.runs}" if a.timing == "hyperfine" else
             f"the commands in turns (bench/turns.py), {a.warmup} warmup and {a.runs} timed rounds")
    out.append(f"- {timed}, each run writing a new file (--prepare 'rm -f OUT'); "
               "wall-clock time of the whole process, start-up included, inputs in the page cache\n")

    out.append("## Against a copy of the same bytes\n")
    out.append("A brightening must read and write every byte of the file; copying it (`dd if=IN of=OUT bs=1M`, "
               f"and `cp -r` of the folder of {a.batch_files} files for the batch) does nothing more, so the copy is "
               "the floor. BMPBrightness is the README's C host calling the module.\n")
    out.append("| input | bmptool | BMPBrightness | copy | **bmptool / copy** | BMPBrightness / bmptool "
               "| CPU: bmptool / copy |")
    out.append("|---|---:|---:|---:|---:|---:|---:|")
    rows = [(input_info(a.inputs, d), f"bmptool {d}", f"export {d}", f"copy {d}") for d in DEPTHS]
    rows += [(input_info(a.inputs, d, "hd"), f"bmptool hd-{d}", f"export hd-{d}", f"copy hd-{d}") for d in DEPTHS]
    for label, mine, module, copy in rows:
        out.append(f"| {label} | {median[mine]:.1f} ±{spread[mine]:.1f} | {median[module]:.1f} ±{spread[module]:.1f} "
                   f"| {median[copy]:.1f} ±{spread[copy]:.1f} | **{median[mine] / median[copy]:.2f}** "
                   f"| {median[module] / median[mine]:.2f} | {cpu[mine] / cpu[copy]:.2f} |")
    batch, copy = "bmptool batch", "copy batch"
    out.append(f"| {a.batch_files} files 1200x800 24-bit, `bmptool brightness -p 150 -o DIR` against `cp -r` "
               f"| {median[batch]:.1f} ±{spread[batch]:.1f} | | {median[copy]:.1f} ±{spread[copy]:.1f} "
               f"| **{median[batch] / median[copy]:.2f}** | | {cpu[batch] / cpu[copy]:.2f} |")
    out.append("\nMedians in ms (± standard deviation) of wall-clock time; CPU is user + system time, which "
               "leaves out the time a run waits for a core on a shared machine.\n")
    if len(TOOLS) > 1:
        out.append("## Median time (ms, ± standard deviation)\n")
        header = ["input"] + [TITLES[t] for t in TOOLS] + [f"bmptool / {TITLES[t]}" for t in TOOLS[1:]]
        out.append("| " + " | ".join(header) + " |")
        out.append("|---|" + "---:|" * (len(header) - 1))
        for d in DEPTHS:
            cells = [input_info(a.inputs, d)]
            cells += [f"{median[(t, d)]:.0f} ±{spread[(t, d)]:.0f}" for t in TOOLS]
            cells += [f"{median[('bmptool', d)] / median[(t, d)]:.2f}" for t in TOOLS[1:]]
            out.append("| " + " | ".join(cells) + " |")
        out.append("\nA ratio is bmptool's median over the other's: below 1 bmptool is faster, "
                   "above 1 it takes that many times as long.\n")

        out.append("## CPU time (ms, user + system, mean of the timed runs)\n")
        out.append("On a shared machine the wall-clock figures above include time spent waiting for a core; "
                   "these do not.\n")
        out.append("| input | " + " | ".join(TITLES[t] for t in TOOLS) + " | bmptool / streaming limit |")
        out.append("|---|" + "---:|" * (len(TOOLS) + 1))
        for d in DEPTHS:
            out.append(f"| {d}-bit | " + " | ".join(f"{cpu[f'{t} {d}']:.0f}" for t in TOOLS) +
                       f" | {cpu[f'bmptool {d}'] / cpu[f'limit {d}']:.2f} |")
        out.append("")

    out.append("## Peak RSS (MiB, one run each, /usr/bin/time -f %M)\n")
    shown = TOOLS[:1] + ["export", "copy"] + TOOLS[1:]
    out.append("| input | " + " | ".join(TITLES[t] for t in shown) + " | bmptool info |")
    out.append("|---|" + "---:|" * (len(shown) + 1))
    for d in DEPTHS:
        out.append(f"| {d}-bit | " + " | ".join(f"{rss[(t, d)]:.1f}" for t in shown + ["info"]) + " |")
    hd_size = input_info(a.inputs, 24, "hd").split()[1]
    out.append(f"\nAt {hd_size}: bmptool {min(rss[f'bmptool hd-{d}'] for d in DEPTHS):.1f}–"
               f"{max(rss[f'bmptool hd-{d}'] for d in DEPTHS):.1f}, BMPBrightness "
               f"{min(rss[f'export hd-{d}'] for d in DEPTHS):.1f}–{max(rss[f'export hd-{d}'] for d in DEPTHS):.1f}; "
               f"the batch {rss['batch batch']:.1f} (cp -r {rss['copy batch']:.1f}).")

    out.append("\n## Bits per pixel written (from the output headers)\n")
    out.append("| input | " + " | ".join(TITLES[t] for t in TOOLS) + " |")
    out.append("|---|" + "---|" * len(TOOLS))
    notes = []
    for d in DEPTHS:
        out.append(f"| {d}-bit | " + " | ".join(written_text(*written[(t, d)], d) for t in TOOLS) + " |")
        for t in TOOLS:
            if written[(t, d)][0] != d:
                notes.append(f"{TITLES[t]} at {d} bit{'s' if d != 1 else ''}: "
                             f"{REASONS.get((t, d), 'another depth than asked for')}")
    out.append("\nBold: another depth than the input's.")
    for note in notes:
        out.append(f"- {note}")

    with open(a.forms_times) as f:
        form_results = {r["command"]: r for r in json.load(f)["results"]}
    if not form_results:
        print("\n".join(out))
        return
    out.append("\n## The forms read beside the saver's own (bmptool alone)\n")
    out.append("| input | median (ms) | CPU (ms) | peak RSS (MiB) | bmptool info (MiB) |")
    out.append("|---|---:|---:|---:|---:|")
    with open(a.forms_rss) as f:
        for line in f:
            form, brightness_kib, info_kib = line.split()
            r = form_results[form]
            path = os.path.join(a.inputs, f"form-{form}.bmp")
            out.append(f"| {FORMS.get(form, form)} ({os.path.getsize(path) / 1e6:.1f} MB) | {r['median'] * 1000:.0f} "
                       f"±{r['stddev'] * 1000:.0f} | {(r['user'] + r['system']) * 1000:.0f} | "
                       f"{int(brightness_kib) / 1024:.1f} | {int(info_kib) / 1024:.1f} |")
    print("\n".join(out))


if __name__ == "__main__":
    main()
