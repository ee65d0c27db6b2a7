#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# run.sh called from another folder, as a user calls it from their photos:
# the files it is given are the caller's, relative to the caller's folder;
# its build runs in the source folder and shows CMake's output; with no
# arguments the sample goes into the source tree's build folder.
#   check_run_script.sh SOURCE_DIR BMPTOOL
# run.sh is copied into a folder of its own with the build's bmptool where
# the release build puts it, and a stand-in cmake that records where and
# how it was called, so that the check builds nothing.
set -euo pipefail
source_dir=$1
bmptool=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/korvexa-run-script-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

repo="$work/source tree"
mkdir -p "$repo/samples" "$repo/build/release/tools" "$work/bin" "$work/my photos/sub"
cp "$source_dir/run.sh" "$repo/"
cp "$source_dir/samples/gradient-64x48.bmp" "$repo/samples/"
ln -s "$bmptool" "$repo/build/release/tools/bmptool"
cat >"$work/bin/cmake" <<'STUB'
#!/bin/sh
echo "$PWD: cmake $*" >>"$KORVEXA_CMAKE_LOG"
echo "[100%] Built target stand-in"
STUB
chmod +x "$work/bin/cmake"
cp "$source_dir/samples/gradient-64x48.bmp" "$work/my photos/a.bmp"
"$bmptool" brightness "$work/my photos/a.bmp" "$work/expected-120.bmp" 120
"$bmptool" brightness "$work/my photos/a.bmp" "$work/expected-150.bmp" 150

# run.sh ARGS... from folder DIR: its stdout, stderr and exit code.
run() {
  local dir=$1
  shift
  : >"$work/cmake.log"
  set +e
  (cd "$dir" && PATH="$work/bin:$PATH" KORVEXA_CMAKE_LOG="$work/cmake.log" "$@" >"$work/out" 2>"$work/err")
  status=$?
  set -e
}
expect_build_in_source_tree() {
  local expected
  expected=$(printf '%s\n' "$repo: cmake --preset release" \
    "$repo: cmake --build --preset release --target bmptool KorvexaBMPBrightness")
  [ "$(cat "$work/cmake.log")" = "$expected" ] || fail "cmake was called as: $(cat "$work/cmake.log")"
  grep -qF "[100%] Built target stand-in" "$work/err" || fail "CMake's output is not shown: $(cat "$work/err")"
}

# Relative paths, one of them up a folder, through a relative path to run.sh.
run "$work/my photos/sub" "../../source tree/run.sh" ../a.bmp out.bmp 120
[ $status = 0 ] || fail "run.sh a.bmp out.bmp 120 exited with $status: $(cat "$work/err")"
expect_build_in_source_tree
cmp "$work/my photos/sub/out.bmp" "$work/expected-120.bmp" || fail "out.bmp is not a.bmp at 120 %"
grep -qxF "wrote out.bmp" "$work/out" || fail "stdout: $(cat "$work/out")"
[ ! -e "$repo/out.bmp" ] || fail "the output went to the source tree"

# No arguments: the sample, into the source tree's build folder.
run "$work/my photos" "$repo/run.sh"
[ $status = 0 ] || fail "run.sh with no arguments exited with $status: $(cat "$work/err")"
expect_build_in_source_tree
cmp "$repo/build/sample-150.bmp" "$work/expected-150.bmp" || fail "build/sample-150.bmp is not the sample at 150 %"
[ "$(ls -A "$work/my photos" | tr '\n' ' ')" = "a.bmp sub " ] || fail "files left in the caller's folder"

# bmptool's failure is run.sh's, with its message.
run "$work/my photos" "$repo/run.sh" missing.bmp out.bmp 120
[ $status = 1 ] || fail "a missing input gave exit code $status"
grep -qF "missing.bmp: cannot open" "$work/err" || fail "stderr: $(cat "$work/err")"
echo "run.sh: the caller's files, the build in the source tree, CMake's output shown"
