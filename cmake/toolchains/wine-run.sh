#!/bin/sh
# SPDX-License-Identifier: MIT
# The Windows builds' emulator: runs a Windows program under Wine 8 in the
# given Wine prefix, with Wine's debug messages off. ARCH is the prefix's
# architecture: win64 (the x64 build, through wine64) or win32 (the x86
# build, a 32-bit prefix, through the 32-bit wine, which needs a kernel
# that runs 32-bit x86 programs).
#
#   wine-run.sh ARCH PREFIX PROGRAM [ARGUMENTS...]
#
# Wine 8 now and then loses a program: it ends with a failing exit code
# before it has printed anything (about one test program in 20 when many
# start children at once), or Wine's own process dies of a signal, often
# as the program ends (a crash of the program itself is an exception that
# Wine turns into the program's exit code, not a signal). Such a run, and
# only such a run, is started once more; each retry is written to
# PREFIX.retries (CI prints them with their count) and to stderr.
# WINE_DIR names the folder of Wine's loaders (default /usr/lib/wine).
#
# Wine starts its server and its services (wineboot) with the first
# program it runs. They keep that program's standard streams, so a caller
# that reads them to their end (ctest, a pipe) would wait for them
# forever; and two first programs at once would make the prefix twice. So
# the server is started here, under a lock, detached and persistent (-p),
# and warmed up with wineboot, which also makes the prefix, before any
# program runs; it stays until `wineserver -k` (CI starts it itself and
# stops it at the end, .ci/run).
set -eu
arch=$1
prefix=$2
shift 2
case $arch in
  win64) wine=${WINE_DIR:-/usr/lib/wine}/wine64 ;;
  win32) wine=${WINE_DIR:-/usr/lib/wine}/wine ;;
  *) echo "wine-run.sh: unknown architecture '$arch' (win64 or win32)" >&2; exit 2 ;;
esac
retries=$prefix.retries
# The same log for the test programs' own retries, as Windows sees it.
export WINEPREFIX="$prefix" WINEARCH="$arch" WINEDEBUG="${WINEDEBUG:--all}" KORVEXA_RETRY_LOG="Z:$retries"
mkdir -p "$prefix"
(
  flock 9
  # Neither the server nor the services wineboot starts (which stay
  # with the server) may inherit the lock or a caller's stream. wineserver
  # -p fails when this prefix's server runs already.
  if wineserver -p </dev/null >/dev/null 2>&1 9>&-; then
    "$wine" wineboot </dev/null >/dev/null 2>&1 9>&-
  fi
) 9>"$prefix.lock"

# The program's streams are kept until it ends, to tell a run that printed
# nothing; then they go where the caller's go.
out=$(mktemp "${TMPDIR:-/tmp}/wine-run-out-XXXXXX")
err=$(mktemp "${TMPDIR:-/tmp}/wine-run-err-XXXXXX")
trap 'rm -f "$out" "$err"' EXIT
run() { status=0; "$wine" "$@" >"$out" 2>"$err" || status=$?; }
run "$@"
lost=
if [ "$status" -ne 0 ] && [ ! -s "$out" ] && [ ! -s "$err" ]; then
  lost="ended with exit code $status and no output"
elif [ "$status" -gt 128 ] && [ "$status" -lt 160 ]; then
  lost="was killed by signal $((status - 128)) (Wine's own process)"
fi
if [ -n "$lost" ]; then
  note="wine-run.sh: RETRY: $(basename "$1") $lost; started once more"
  echo "$note" >>"$retries"
  echo "$note" >&2
  run "$@"
fi
cat "$out"
cat "$err" >&2
exit "$status"
