#!/usr/bin/env bash
# Builds the release configuration and runs the brightness job:
#   ./run.sh IN.bmp OUT.bmp PERCENT
# With no arguments it brightens the bundled sample by 150 percent into
# build/sample-150.bmp.
set -euo pipefail
cd "$(dirname "$0")"
cmake --preset release >/dev/null
cmake --build --preset release --target bmptool KorvexaBMPBrightness >/dev/null
if [ $# -eq 0 ]; then
  set -- samples/gradient-64x48.bmp build/sample-150.bmp 150
  echo "bmptool brightness $*"
fi
build/release/tools/bmptool brightness "$@"
echo "wrote $2"
