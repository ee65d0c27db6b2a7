#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# CI's Wine helpers (scripts/wine.sh) with stand-ins for Wine: a 32-bit
# prefix is made as a 32-bit prefix (WINEARCH=win32 reaches both the server
# and wineboot), a 64-bit one as 64-bit, and both answers of
# runs_32bit_natively come from what the machine shows.
#   check_wine_start.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/korvexa-wine-start-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$work/wine" "$work/bin" "$work/binfmt"
for loader in wine wine64; do
  cat >"$work/wine/$loader" <<'STUB'
#!/bin/sh
echo "$(basename "$0") WINEARCH=$WINEARCH WINEPREFIX=$WINEPREFIX $*" >>"$KORVEXA_WINE_LOG"
[ "$1" != --version ] || [ -z "$KORVEXA_WINE_BROKEN" ]
STUB
done
cat >"$work/bin/wineserver" <<'STUB'
#!/bin/sh
echo "wineserver WINEARCH=$WINEARCH WINEPREFIX=$WINEPREFIX $*" >>"$KORVEXA_WINE_LOG"
STUB
chmod +x "$work/wine/"* "$work/bin/wineserver"
export PATH="$work/bin:$PATH" WINE_DIR="$work/wine" BINFMT_DIR="$work/binfmt" KORVEXA_WINE_LOG="$work/log"
source "$source_dir/scripts/wine.sh"

for case in "win32 wine" "win64 wine64"; do
  read -r arch loader <<<"$case"
  : >"$work/log"
  start_wine "$arch" "$work/$arch-prefix"
  expected=$(printf '%s\n' "wineserver WINEARCH=$arch WINEPREFIX=$work/$arch-prefix -p" \
    "$loader WINEARCH=$arch WINEPREFIX=$work/$arch-prefix wineboot" \
    "$loader WINEARCH=$arch WINEPREFIX=$work/$arch-prefix wineboot")
  [ "$(cat "$work/log")" = "$expected" ] || fail "start_wine $arch ran: $(cat "$work/log")"
done

# runs_32bit_natively: yes where 32-bit Wine answers and no binfmt_misc
# entry hands i386 programs to qemu; no where either fails.
runs_32bit_natively || fail "32-bit Wine answers, no qemu entry: not seen as native"
printf 'enabled\ninterpreter /usr/libexec/qemu-binfmt/i386-binfmt-P\n' >"$work/binfmt/qemu-i386"
! runs_32bit_natively || fail "an i386 program goes through qemu: seen as native"
rm "$work/binfmt/qemu-i386"
! KORVEXA_WINE_BROKEN=1 runs_32bit_natively || fail "32-bit Wine does not start: seen as native"
echo "start_wine: each prefix of its architecture; runs_32bit_natively: both answers"
