#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the test programs of a build under valgrind's memcheck: any memory
# error, and any definitely or indirectly lost block at exit, fails the run.
#
# usage: tests/valgrind/run_memcheck.sh [BUILD_DIR]    (default: build/release)
#
# Works with a release or a debug build (a debug build gives file and line
# in the reports). Each program's output goes to BUILD_DIR/memcheck/NAME.log,
# valgrind's report to NAME.PID.log beside it (one per process: the tests
# fork children, which memcheck follows). The programs the tests start
# (bmptool, the C hosts) run outside it, as exec leaves it behind: the
# sanitizer build watches them. Test programs that replace operator
# new(nothrow) to refuse allocations keep their own version
# (somalloc=nouserintercepts); it calls the ordinary operator new, which
# memcheck watches.
# The hostile-input cases run in the test process itself
# (KORVEXA_TESTS_IN_PROCESS) rather than one forked child each, which under
# memcheck would take minutes; those that need their address-space limit
# still run in a limited child, which memcheck follows.
set -uo pipefail

build=${1:-build/release}
if [ ! -d "$build/tests" ]; then
  echo "no test programs in $build/tests: build first (cmake --workflow --preset release)" >&2
  exit 2
fi
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 2; }
build=$(cd "$build" && pwd)

# Tests left out, by program (a --gtest_filter pattern), each with its
# reason. The children with address-space or file-size limits and the
# 1 GiB images of image_model_test run under memcheck in a few seconds
# each.
#   save_syscalls_test: its saves are bmptool and a C host under strace,
#   which memcheck does not follow; what it would watch is the test
#   comparing some thousand 3 MB pictures, minutes under memcheck.
declare -A skip=([save_syscalls_test]='Saves/*')

export KORVEXA_TESTS_IN_PROCESS=1
logs="$build/memcheck"
mkdir -p "$logs"
rm -f "$logs"/*.log
module=$(ls "$build"/src/libKorvexaBMPBrightness.so 2>/dev/null | head -n 1)

passed=0
failed=0
started=$(date +%s)
for program in "$build"/tests/*_test; do
  [ -x "$program" ] || continue
  name=$(basename "$program")
  if [ "$name" = module_host_test ]; then
    args=("$module")  # a C host program, not a GoogleTest one
  else
    args=("--gtest_filter=-${skip[$name]:-}")
  fi
  begin=$(date +%s)
  # valgrind is run from the program's directory, as ctest runs it.
  (cd "$(dirname "$program")" &&
    valgrind --tool=memcheck --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect \
      --show-leak-kinds=definite,indirect --num-callers=40 --soname-synonyms=somalloc=nouserintercepts \
      --log-file="$logs/$name.%p.log" "./$name" "${args[@]}") > "$logs/$name.log" 2>&1
  status=$?
  seconds=$(( $(date +%s) - begin ))
  errors=$(cat "$logs/$name".*.log 2>/dev/null | grep -h 'ERROR SUMMARY' | awk '{sum += $4} END {print sum + 0}')
  # A forked child's errors change its exit code, which its test may take
  # for an expected failure: every process's report counts.
  if [ $status -eq 0 ] && [ "$errors" -eq 0 ]; then
    passed=$((passed + 1))
    printf 'ok      %-24s %4d s\n' "$name" "$seconds"
  else
    failed=$((failed + 1))
    printf 'FAILED  %-24s %4d s  exit %d, %d memcheck errors (see %s/%s*.log)\n' \
      "$name" "$seconds" "$status" "$errors" "$logs" "$name"
  fi
done
echo "memcheck: $(( $(date +%s) - started )) s in all"
echo "memcheck: $passed passed, $failed failed"
[ $failed -eq 0 ]
