#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A long fuzzing campaign: each harness in turn for RUNS executions (default
# 10 million), one libFuzzer process at a time, so that it holds one core.
# Meant to run in the background and outlive the shell that starts it:
#
#   nohup nice -n 10 fuzz/campaign.sh [RUNS] >/dev/null 2>&1 &
#
# Folders, under build/fuzz/campaign/:
#   corpus/<harness>/   the growing corpus, kept across campaigns (seeded
#                       from fuzz/corpus/<harness>/ when empty)
#   <started>/          this campaign: <harness>.log (libFuzzer's output),
#                       <harness>/ (reproducers), tmp/ (scratch files),
#                       summary.txt (one line per finished harness run),
#                       pid (this script's process id)
#
# Reading the counts: while a harness runs, the last "#N" at the start of a
# line of its log is how many executions it has made; a finished run ends
# with stat::number_of_executed_units and stat::average_exec_per_sec, which
# summary.txt repeats. A finding stops libFuzzer: the script notes it in
# summary.txt, keeps the reproducer and starts the harness again for the
# executions still to make (at most three restarts a harness), so that one
# finding does not end the campaign. Keep each reproducer as
# tests/crashers/<harness>-<name>.
set -uo pipefail

runs="${1:-10000000}"
if ! [[ "$runs" =~ ^[0-9]+$ ]] || [ "$runs" -lt 1 ]; then
  echo "usage: $0 [RUNS]" >&2
  exit 2
fi
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

# Fastest first, so that most harnesses finish even if the campaign is cut.
harnesses=(header_probes scale_copy load_roundtrip brightness)

cmake --preset fuzz >/dev/null && cmake --build --preset fuzz >/dev/null || {
  echo "campaign: the fuzz preset does not build" >&2
  exit 1
}

base="$root/build/fuzz/campaign"
work="$base/$(date +%Y%m%d-%H%M%S)"
mkdir -p "$work/tmp"
echo $$ >"$work/pid"
export TMPDIR="$work/tmp"
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
summary="$work/summary.txt"

# The executions a finished libFuzzer run reports in its log.
executed() { sed -n 's/^stat::number_of_executed_units: *//p' "$1" | tail -n 1; }

for harness in "${harnesses[@]}"; do
  corpus="$base/corpus/$harness"
  artifacts="$work/$harness"
  mkdir -p "$corpus" "$artifacts"
  if [ -z "$(ls -A "$corpus")" ]; then cp "fuzz/corpus/$harness/"* "$corpus/"; fi
  done_runs=0
  for attempt in 1 2 3 4; do
    log="$work/$harness.log"
    [ "$attempt" -gt 1 ] && log="$work/$harness.$attempt.log"
    status=0
    "build/fuzz/fuzz/fuzz_$harness" -dict=fuzz/bmp.dict -runs=$((runs - done_runs)) -timeout=25 \
      -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" >"$log" 2>&1 || status=$?
    count="$(executed "$log")"
    # A run stopped by a finding prints no final stats: take its last count.
    [ -z "$count" ] && count="$(grep -oE '^#[0-9]+' "$log" | tail -n 1 | tr -d '#')"
    done_runs=$((done_runs + ${count:-0}))
    rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)"
    echo "$harness: run $attempt, exit $status, ${count:-?} executions (${done_runs} in all), ${rate:-?} exec/s," \
      "$(ls "$artifacts" | wc -l) reproducers so far, log $log" >>"$summary"
    [ "$status" -eq 0 ] && break
  done
done
echo "campaign finished $(date -Is)" >>"$summary"
