#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Compares what two builds of the component compute: runs output_digests of
# the reference build (the x86-64 Linux release build) and of another build
# (through its emulator, qemu-user or Wine) and fails on any difference.
# Exits 77 (skipped) when the reference build has not been made.
#
#   tests/cross_check/compare_builds.sh REFERENCE_DIGESTS_PROGRAM OTHER_PROGRAM [EMULATOR...]
set -euo pipefail
reference=${1:?usage: compare_builds.sh REFERENCE_PROGRAM OTHER_PROGRAM [EMULATOR...]}
other=${2:?usage: compare_builds.sh REFERENCE_PROGRAM OTHER_PROGRAM [EMULATOR...]}
shift 2
if [[ ! -x $reference ]]; then
  echo "SKIP: no reference build at $reference (build the release preset first)"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/korvexa-cross-check.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$reference" > "$work/reference.txt"
"$@" "$other" | tr -d '\r' > "$work/other.txt"
count=$(wc -l < "$work/reference.txt")
if ! diff -u "$work/reference.txt" "$work/other.txt"; then
  echo "cross check: the outputs differ from the reference build's (see above)" >&2
  exit 1
fi
echo "cross check: all $count outputs byte-identical to the reference build's"
