#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Configuring on a machine without GoogleTest, which CMake is told not to
# find: KORVEXA_BUILD_TESTS=AUTO (the default) configures, says why there
# are no tests, and a test run fails saying so instead of passing on the
# fuzz replays alone; ON stops the configure; OFF configures with no tests.
#   check_configure_without_googletest.sh SOURCE_DIR C_COMPILER CXX_COMPILER
# CMAKE and CTEST name the programs to use (default: those on PATH).
set -euo pipefail
source_dir=$1
c_compiler=$2
cxx_compiler=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/korvexa-configure-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# configure NAME [-D...]: CMake's exit code in $status, its output in $work/NAME.log.
configure() {
  local name=$1
  shift
  set +e
  "${CMAKE:-cmake}" -S "$source_dir" -B "$work/$name" -DCMAKE_C_COMPILER="$c_compiler" -DCMAKE_CXX_COMPILER="$cxx_compiler" \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DKORVEXA_BUILD_BENCH=OFF "$@" >"$work/$name.log" 2>&1
  status=$?
  set -e
}

configure auto
[ $status = 0 ] || { cat "$work/auto.log"; fail "configure without GoogleTest failed (AUTO)"; }
grep -qF "GoogleTest was not found" "$work/auto.log" || { cat "$work/auto.log"; fail "AUTO does not say why there are no tests"; }
set +e
"${CTEST:-ctest}" --test-dir "$work/auto" -R test_suite_not_built --output-on-failure >"$work/auto-ctest.log" 2>&1
ctest_status=$?
set -e
[ $ctest_status != 0 ] || { cat "$work/auto-ctest.log"; fail "ctest passed without the test suite"; }
grep -qF "the test suite is not built" "$work/auto-ctest.log" || { cat "$work/auto-ctest.log"; fail "ctest does not say why it fails"; }

configure on -DKORVEXA_BUILD_TESTS=ON
[ $status != 0 ] || fail "KORVEXA_BUILD_TESTS=ON configured without GoogleTest"
grep -qF "KORVEXA_BUILD_TESTS=ON: GoogleTest was not found" "$work/on.log" || { cat "$work/on.log"; fail "ON does not say why"; }

configure off -DKORVEXA_BUILD_TESTS=OFF -DKORVEXA_BUILD_FUZZ_REPLAY=OFF
[ $status = 0 ] || { cat "$work/off.log"; fail "configure with KORVEXA_BUILD_TESTS=OFF failed"; }
! grep -qF "GoogleTest" "$work/off.log" || { cat "$work/off.log"; fail "OFF still looks for GoogleTest"; }
echo "without GoogleTest: AUTO configures and its test run fails saying why, ON stops, OFF builds no tests"
