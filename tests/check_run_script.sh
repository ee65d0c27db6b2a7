#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# run.sh called from another folder, as a user calls it from their photos:
# the files it is given are the caller's, relative to the caller's folder;
# its build runs in the source folder and shows CMake's output; with no
# arguments the sample goes into the source tree's build folder.
#   check_run_script.sh SOURCE_DIR BMPTOOL
# run.sh is copied into a folder of its own with the build's bmptool where
# the release build puts it, and a stand-in cmake that records where and
# how it was called, so that the check builds nothing. Stand-ins for
# dpkg-query, id and apt-get play a machine that lacks CLI11 (KORVEXA_MISSING
# names the packages dpkg-query calls missing), as root or not, and record
# what would have been installed.
set -euo pipefail
source_dir=$1
bmptool=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/korvexa-run-script-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

repo="$work/source tree"
mkdir -p "$repo/samples" "$repo/scripts" "$repo/build/release/tools" "$work/bin" "$work/my photos/sub"
cp "$source_dir/run.sh" "$repo/"
cp "$source_dir/scripts/packages.sh" "$repo/scripts/"
cp "$source_dir/samples/gradient-64x48.bmp" "$repo/samples/"
ln -s "$bmptool" "$repo/build/release/tools/bmptool"
cat >"$work/bin/cmake" <<'STUB'
#!/bin/sh
echo "$PWD: cmake $*" >>"$KORVEXA_CMAKE_LOG"
echo "[100%] Built target stand-in"
STUB
cat >"$work/bin/dpkg-query" <<'STUB'
#!/bin/bash
package=${*: -1}
case " $KORVEXA_MISSING " in *" $package "*) exit 1 ;; esac
printf 'install ok installed'
STUB
cat >"$work/bin/id" <<'STUB'
#!/bin/sh
echo "$KORVEXA_UID"
STUB
cat >"$work/bin/apt-get" <<'STUB'
#!/bin/sh
echo "apt-get $*" >>"$KORVEXA_APT_LOG"
STUB
chmod +x "$work/bin/cmake" "$work/bin/dpkg-query" "$work/bin/id" "$work/bin/apt-get"
cp "$source_dir/samples/gradient-64x48.bmp" "$work/my photos/a.bmp"
"$bmptool" brightness "$work/my photos/a.bmp" "$work/expected-120.bmp" 120
"$bmptool" brightness "$work/my photos/a.bmp" "$work/expected-150.bmp" 150

# run.sh ARGS... from folder DIR: its stdout, stderr and exit code, with
# the packages in $missing missing and $uid as the user.
missing= uid=0
run() {
  local dir=$1
  shift
  : >"$work/cmake.log"
  : >"$work/apt.log"
  set +e
  (cd "$dir" && PATH="$work/bin:$PATH" KORVEXA_CMAKE_LOG="$work/cmake.log" KORVEXA_APT_LOG="$work/apt.log" \
     KORVEXA_MISSING="$missing" KORVEXA_UID="$uid" "$@" >"$work/out" 2>"$work/err")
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
grep -qxF "wrote out.bmp" "$work/err" || fail "stderr: $(cat "$work/err")"
[ ! -s "$work/out" ] || fail "stdout is not empty: $(cat "$work/out")"
[ ! -s "$work/apt.log" ] || fail "nothing was missing, yet apt-get ran: $(cat "$work/apt.log")"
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
# OUT is -: the picture alone on stdout, every message on stderr.
run "$work/my photos" "$repo/run.sh" a.bmp - 150
[ $status = 0 ] || fail "run.sh a.bmp - 150 exited with $status: $(cat "$work/err")"
cmp "$work/out" "$work/expected-150.bmp" || fail "stdout is not the picture alone"

# CLI11 missing, as root: apt-get update once, the missing package
# installed and named, then the build.
missing=libcli11-dev
run "$work/my photos" "$repo/run.sh" a.bmp out.bmp 120
[ $status = 0 ] || fail "run.sh with CLI11 missing, as root, exited with $status: $(cat "$work/err")"
[ "$(sed 's/ -qq//; s/ -y//; s/ --no-install-recommends//' "$work/apt.log")" = "$(printf '%s\n' \
  "apt-get update" "apt-get install libcli11-dev")" ] || fail "apt-get was called as: $(cat "$work/apt.log")"
grep -qF "installing for the build: libcli11-dev" "$work/err" || fail "the install is not announced: $(cat "$work/err")"
expect_build_in_source_tree

# Not root: the one sudo line, exit 1, nothing installed or built.
uid=1000
run "$work/my photos" "$repo/run.sh" a.bmp out2.bmp 120
[ $status = 1 ] || fail "run.sh with CLI11 missing, not root, exited with $status"
grep -qxF "  sudo apt-get install libcli11-dev" "$work/err" || fail "no sudo line: $(cat "$work/err")"
[ ! -s "$work/apt.log" ] && [ ! -s "$work/cmake.log" ] || fail "it installed or built all the same"
[ ! -e "$work/my photos/out2.bmp" ] || fail "out2.bmp was written"
missing= uid=0

echo "run.sh: the caller's files, the build in the source tree, CMake's output shown"
