#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the release configuration and runs the brightness job:
#   ./run.sh IN.bmp OUT.bmp PERCENT
# from any folder: IN and OUT are taken relative to the folder it is
# called from. With no arguments it brightens the bundled sample by 150
# percent into build/sample-150.bmp. CMake's progress goes to stderr.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# CMake finds the presets in the source folder; the build runs there, in a
# subshell, so that the arguments keep meaning what they meant to the caller.
(
  cd "$root"
  cmake --preset release
  cmake --build --preset release --target bmptool KorvexaBMPBrightness
) >&2
if [ $# -eq 0 ]; then
  set -- "$root/samples/gradient-64x48.bmp" "$root/build/sample-150.bmp" 150
  echo "bmptool brightness $*"
fi
"$root/build/release/tools/bmptool" brightness "$@"
echo "wrote $2"
