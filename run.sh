#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the release configuration and runs the brightness job:
#   ./run.sh IN.bmp OUT.bmp PERCENT
# from any folder: IN and OUT are taken relative to the folder it is
# called from. With no arguments it brightens the bundled sample by 150
# percent into build/sample-150.bmp. What the build needs from Debian and
# lacks is installed first (as root; otherwise it prints the sudo line).
# Only the picture goes to stdout (OUT may be -): CMake's progress and
# every message go to stderr.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$root/scripts/packages.sh"
install_missing "the build" "${build_packages[@]}"
# CMake finds the presets in the source folder; the build runs there, in a
# subshell, so that the arguments keep meaning what they meant to the caller.
(
  cd "$root"
  cmake --preset release
  cmake --build --preset release --target bmptool KorvexaBMPBrightness
) >&2
if [ $# -eq 0 ]; then
  set -- "$root/samples/gradient-64x48.bmp" "$root/build/sample-150.bmp" 150
  echo "bmptool brightness $*" >&2
fi
"$root/build/release/tools/bmptool" brightness "$@"
if [ $# -ge 2 ] && [ "$2" != - ]; then echo "wrote $2" >&2; fi
