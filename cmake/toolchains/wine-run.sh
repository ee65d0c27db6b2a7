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
  win64) wine=/usr/lib/wine/wine64 ;;
  win32) wine=/usr/lib/wine/wine ;;
  *) echo "wine-run.sh: unknown architecture '$arch' (win64 or win32)" >&2; exit 2 ;;
esac
export WINEPREFIX="$prefix" WINEARCH="$arch" WINEDEBUG="${WINEDEBUG:--all}"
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
exec "$wine" "$@"
