#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The tests that a ctest run skipped, each with the reason it printed, and
# their count.
#   list_skipped_tests.sh CTEST_OUTPUT BUILD_DIR
# CTEST_OUTPUT is what ctest printed: it lists the skipped tests under
# "The following tests did not run:". The reasons are in the build
# folder's test log.
set -euo pipefail
ctest_output=$1
log=$2/Testing/Temporary/LastTest.log
mapfile -t skipped < <(sed -n '/^The following tests did not run:/,/^$/s/^\t[0-9]* - \(.*\) (Skipped)$/\1/p' "$ctest_output")
for name in "${skipped[@]}"; do
  # GoogleTest prints the reason on the line after "FILE:LINE: Skipped";
  # the scripts print a line that starts with SKIP.
  reason=$(awk -v name="$name" '
    /^[0-9]+\/[0-9]+ Testing: / { mine = (substr($0, index($0, "Testing: ") + 9) == name); next }
    mine && /^Output:$/ { inout = 1; next }
    mine && /^<end of output>$/ { inout = 0; next }
    mine && inout && NF && !/^-+$/ {
      if (previous ~ /: Skipped$/) gtest = $0
      if ($0 ~ /^SKIP/) script = $0
      previous = last = $0
    }
    END { print gtest != "" ? gtest : script != "" ? script : last }' "$log" 2>/dev/null)
  echo "skipped: $name: ${reason:-(no reason printed)}"
done
echo "${#skipped[@]} tests skipped"
