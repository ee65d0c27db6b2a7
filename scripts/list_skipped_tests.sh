#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The tests that a ctest run skipped, each with the reason it printed (the
# last line of its output), and their count.
#   list_skipped_tests.sh CTEST_OUTPUT BUILD_DIR
# CTEST_OUTPUT is what ctest printed: it lists the skipped tests under
# "The following tests did not run:". The reasons are in the build
# folder's test log.
set -euo pipefail
ctest_output=$1
log=$2/Testing/Temporary/LastTest.log
mapfile -t skipped < <(sed -n '/^The following tests did not run:/,/^$/s/^\t[0-9]* - \(.*\) (Skipped)$/\1/p' "$ctest_output")
for name in "${skipped[@]}"; do
  reason=$(awk -v name="$name" '
    $0 ~ /^[0-9]+\/[0-9]+ Testing: / { mine = ($3 == name); next }
    mine && /^Output:$/ { inout = 1; next }
    mine && /^<end of output>$/ { inout = 0; next }
    mine && inout && NF && !/^-+$/ { reason = $0 }
    END { print reason }' "$log" 2>/dev/null)
  echo "skipped: $name: ${reason:-(no reason printed)}"
done
echo "${#skipped[@]} tests skipped"
