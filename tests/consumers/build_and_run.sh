#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds consumer.c against an installed KorvexaBMPBrightness twice, through
# find_package and through pkg-config, runs both, and checks each against
# the installed bmptool: `bmptool brightness` on the consumer's input must
# save the same bytes as the module did.
#
# usage: tests/consumers/build_and_run.sh PREFIX WORKDIR
#   PREFIX   the install prefix (cmake --install --prefix PREFIX), or
#            "system" for an install in the system's own folders (the
#            Debian package), which CMake and pkg-config must then find
#            with no hint at all
#   WORKDIR  emptied, then used for the builds and runs
# CC, CFLAGS and LDFLAGS, when set, go to both builds (the sanitizer
# presets pass theirs, which a host of their module needs).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
prefix=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)

if [ "$prefix" = system ]; then
  bmptool=$(command -v bmptool) || { echo "FAIL: no bmptool on PATH" >&2; exit 1; }
else
  prefix=$(cd "$prefix" && pwd)
  pc_file=$(find "$prefix" -name korvexa-bmp-brightness.pc -print -quit)
  [ -n "$pc_file" ] || { echo "FAIL: no korvexa-bmp-brightness.pc under $prefix" >&2; exit 1; }
  export CMAKE_PREFIX_PATH="$prefix"
  export PKG_CONFIG_PATH="$(dirname "$pc_file")"
  export LD_LIBRARY_PATH="$(pkg-config --variable=libdir korvexa-bmp-brightness)${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
  bmptool="$prefix/bin/bmptool"
fi
libdir=$(pkg-config --variable=libdir korvexa-bmp-brightness)
echo "pkg-config: korvexa-bmp-brightness $(pkg-config --modversion korvexa-bmp-brightness)," \
     "$(pkg-config --cflags --libs korvexa-bmp-brightness)"

# The consumer ran and saved what it expected; it used the installed module;
# the installed bmptool saves the same bytes.
check_consumer() {  # NAME PROGRAM
  local name=$1 program=$2 loaded
  mkdir -p "$work/run-$name"
  (cd "$work/run-$name" && "$program")
  loaded=$(ldd "$program" | awk '/libKorvexaBMPBrightness/ {print $3}')
  if [ "$(readlink -f "$loaded")" != "$(readlink -f "$libdir/libKorvexaBMPBrightness.so.1")" ]; then
    echo "FAIL: $name loads '$loaded', not the module in $libdir" >&2
    exit 1
  fi
  (cd "$work/run-$name" && "$bmptool" brightness consumer-in.bmp bmptool-out.bmp 150)
  cmp "$work/run-$name/consumer-out.bmp" "$work/run-$name/bmptool-out.bmp"
  echo "$name: consumer passed, linked to $loaded; $bmptool saved the same bytes"
}

echo "== find_package(KorvexaBMPBrightness)"
cmake -S "$here/find_package" -B "$work/find_package" -DCMAKE_BUILD_TYPE=Release \
  ${CC:+-DCMAKE_C_COMPILER="$CC"} -DCMAKE_C_FLAGS="${CFLAGS:-}" -DCMAKE_EXE_LINKER_FLAGS="${LDFLAGS:-}" >/dev/null
cmake --build "$work/find_package" >/dev/null
check_consumer find_package "$work/find_package/consumer"

echo "== pkg-config --cflags --libs korvexa-bmp-brightness"
# shellcheck disable=SC2046,SC2086  # the flags are meant to split into words
"${CC:-cc}" -std=c11 ${CFLAGS:-} "$here/consumer.c" -o "$work/pkg_config_consumer" \
  $(pkg-config --cflags --libs korvexa-bmp-brightness) ${LDFLAGS:-}
check_consumer pkg_config "$work/pkg_config_consumer"
