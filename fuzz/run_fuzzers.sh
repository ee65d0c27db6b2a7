#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer harnesses (the `fuzz` preset: clang, AddressSanitizer
# and UndefinedBehaviorSanitizer) and runs each for SECONDS (default 60) on a
# copy of its seed corpus with the BMP dictionary.
#
#   fuzz/run_fuzzers.sh [SECONDS]
#
# Exits non-zero when any harness finds something, after printing each
# reproducer's path and a hex dump; keep it as tests/crashers/<harness>-<name>
# so that every test run replays it. Without clang (or its libFuzzer
# runtime) it says so and exits 0.
#
# Memory: libFuzzer's -rss_limit_mb stays at its default of 2048. The
# harnesses skip headers that would be accepted with more than 2^12 pixels
# (MaxFuzzPixels in fuzz/support/fuzz_bounds.h; KORVEXA_FUZZ_MAX_PIXELS
# raises it up to 2^24); the component itself would allocate up to 1 GiB
# for 2^28 pixels, and a reload or duplicate doubles that. For a long run
# on one core, see fuzz/campaign.sh.
set -euo pipefail

seconds="${1:-60}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
  echo "usage: $0 [SECONDS]" >&2
  exit 2
fi
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

if ! command -v clang++ >/dev/null 2>&1 || ! command -v clang >/dev/null 2>&1; then
  echo "run_fuzzers: clang is not installed; libFuzzer harnesses not built or run (apt-get install clang)"
  exit 0
fi

# clang without its libFuzzer runtime (a separate package on Debian) counts
# as no clang.
probe="$(mktemp -d)"
trap 'rm -rf "$probe"' EXIT
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' >"$probe/probe.cpp"
if ! clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" >"$probe/log" 2>&1; then
  echo "run_fuzzers: clang cannot link libFuzzer programs; not built or run (apt-get install libclang-rt-14-dev)"
  sed 's/^/  /' "$probe/log" | head -n 5
  exit 0
fi

harnesses=(load_roundtrip header_probes brightness scale_copy)

echo "== building the fuzz preset"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

work="$root/build/fuzz/runs/$(date +%Y%m%d-%H%M%S)-$$"
mkdir -p "$work/tmp"
# Scratch files of the harnesses (the brightness harness's calls through
# the export) go here, so a crashed run leaves them here.
export TMPDIR="$work/tmp"
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"

failed=0
summary=()
for harness in "${harnesses[@]}"; do
  corpus="$work/$harness/corpus"
  artifacts="$work/$harness/artifacts"
  mkdir -p "$corpus" "$artifacts"
  cp "fuzz/corpus/$harness/"* "$corpus/"
  log="$work/$harness/fuzz.log"
  echo "== $harness: ${seconds} s"
  status=0
  "build/fuzz/fuzz/fuzz_$harness" -dict=fuzz/bmp.dict -max_total_time="$seconds" -timeout=25 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" >"$log" 2>&1 || status=$?
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb)' "$log" || true
  execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
  rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")"
  summary+=("$harness: ${execs:-?} execs, ${rate:-?} exec/s, exit $status")
  shopt -s nullglob
  reproducers=("$artifacts"/*)
  shopt -u nullglob
  if [ "$status" -ne 0 ] || [ ${#reproducers[@]} -gt 0 ]; then
    failed=1
    echo "!! $harness found a problem (exit $status); log: $log"
    grep -E -m 20 'check failed|ERROR:|SUMMARY:|runtime error|^  [^ ]' "$log" || tail -n 30 "$log"
    for reproducer in "${reproducers[@]}"; do
      echo "-- reproducer: $reproducer ($(wc -c <"$reproducer") bytes)"
      od -A x -t x1z -v "$reproducer" | head -n 64
    done
  fi
done

echo "== summary"
printf '%s\n' "${summary[@]}"
if [ "$failed" -ne 0 ]; then
  echo "run_fuzzers: findings above; keep each reproducer as tests/crashers/<harness>-<name>"
  exit 1
fi
echo "run_fuzzers: no findings"
