#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the release configuration and runs every test:
#   ./test.sh
# What the build and the tests need from Debian and lacks is installed
# first (as root; otherwise it prints the sudo line), so that no test is
# skipped for want of a tool. A test still skips where the machine itself
# cannot do what it checks (no private mount namespace, say); the list of
# those, with the reason each gave, closes the output.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$root/scripts/packages.sh"
install_missing "the tests" "${build_packages[@]}" "${test_packages[@]}"
cd "$root"
output=$(mktemp "${TMPDIR:-/tmp}/korvexa-test-XXXXXX")
trap 'rm -f "$output"' EXIT
status=0
cmake --workflow --preset release 2>&1 | tee "$output" || status=$?
bash scripts/list_skipped_tests.sh "$output" build/release
exit $status
