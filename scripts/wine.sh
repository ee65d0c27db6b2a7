# SPDX-License-Identifier: MIT
# CI's Wine: whether this machine runs 32-bit Windows programs, and each
# prefix's server started before any test and stopped when CI ends.
# .ci/run sources this file. WINE_DIR names the folder of Wine's loaders
# (default /usr/lib/wine); BINFMT_DIR the kernel's binfmt_misc entries.

wine_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
wine_prefixes=()

# Whether this kernel runs 32-bit x86 programs itself: 32-bit Wine's
# loader answers, and no enabled binfmt_misc entry hands such programs to
# qemu (Debian's qemu-user-binfmt names its entry qemu-i386, with the
# interpreter /usr/libexec/qemu-binfmt/i386-binfmt-P).
runs_32bit_natively() {
  local entry=${BINFMT_DIR:-/proc/sys/fs/binfmt_misc}/qemu-i386
  ! grep -qsx enabled "$entry" && "${WINE_DIR:-/usr/lib/wine}/wine" --version >/dev/null 2>&1
}

# start_wine ARCH PREFIX: the prefix made for ARCH (win64 or win32) and its
# server started, detached and persistent, with its services, before any
# test. wine-run.sh, the Windows builds' emulator, is the one place that
# makes a prefix; a server that held a caller's pipe would hang it, so none
# of the caller's streams go with it.
start_wine() {
  wine_prefixes+=("$2")
  sh "$wine_root/cmake/toolchains/wine-run.sh" "$1" "$2" wineboot </dev/null >/dev/null 2>&1
}

stop_wine() {
  local prefix
  for prefix in "${wine_prefixes[@]}"; do WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true; done
}

# report_wine_retries PREFIX: the runs that Wine lost and that were
# started once more, with their count.
report_wine_retries() {
  local log=$1.retries count=0
  [ -f "$log" ] && count=$(wc -l <"$log")
  echo "Wine retries in $(basename "$(dirname "$1")"): $count"
  [ "$count" -eq 0 ] || cat "$log"
}
