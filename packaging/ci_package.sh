#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian packages end to end, as a user gets them:
#   1. builds them from a release build (cmake --workflow --preset package):
#      korvexa-bmp-brightness and python3-korvexa-bmp-brightness, and runs
#      lintian on both (when installed);
#   2. installs them with dpkg -i and checks the module as installed: its
#      exports, its soname in the loader's cache;
#   3. builds tests/consumers/consumer.c against the installed files through
#      find_package and through pkg-config, with no hint where they are,
#      runs both and compares their output with the installed bmptool's;
#   4. runs the installed bmptool, and the installed Python binding (from no
#      source tree, with no variable set) on the installed module, and
#      compares their outputs;
#   5. removes the packages (dpkg -r, then -P) and checks that nothing they
#      installed is left, the binding's byte-compiled files included.
# It installs and removes the packages system-wide, so it needs root and
# refuses to run where either is installed already.
#
# usage: packaging/ci_package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
started=$SECONDS
package=korvexa-bmp-brightness
python_package=python3-$package
packages=("$package" "$python_package")
step() { echo; echo "-- $* ($((SECONDS - started)) s)"; }
# What dpkg holds of a package: installed, config-files, half-installed
# ..., or not-installed when it knows nothing of it.
package_state() { dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null || echo not-installed; }

[ "$(id -u)" = 0 ] || { echo "ci_package.sh installs packages: run it as root" >&2; exit 2; }
for name in "${packages[@]}"; do
  if [ "$(package_state "$name")" = installed ]; then
    echo "$name is installed already; this stage installs and removes it, so remove it first" >&2
    exit 2
  fi
done

step "build the packages"
mkdir -p build/package
rm -f build/package/*.deb
cmake --workflow --preset package >build/package.log 2>&1 || { cat build/package.log; exit 1; }
debs=()
for name in "${packages[@]}"; do
  deb=$(ls build/package/"$name"_*.deb)
  dpkg-deb --info "$deb"
  dpkg-deb --contents "$deb"
  debs+=("$deb")
done

step "lintian"
if command -v lintian >/dev/null; then
  lintian --fail-on error,warning "${debs[@]}"
  echo "lintian: no error or warning"
else
  echo "SKIP: lintian is not installed (Debian: apt-get install lintian)"
fi

work=$(mktemp -d /tmp/korvexa-package-XXXXXX)
cleanup() {
  # Whatever failed, the machine is left without the packages.
  local installed=()
  for name in "${packages[@]}"; do
    [ "$(package_state "$name")" = not-installed ] || installed+=("$name")
  done
  if [ ${#installed[@]} -gt 0 ]; then dpkg -P "${installed[@]}" >/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT

step "dpkg -i"
dpkg -i "${debs[@]}"
dpkg -L "${packages[@]}" >"$work/files"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
real=$(readlink -f "/usr/lib/$multiarch/libKorvexaBMPBrightness.so.1")
cmake -DMODULE="$real" -P tests/host/check_exports.cmake
ldconfig -p | grep -F "libKorvexaBMPBrightness.so.1 " || { echo "FAIL: the loader's cache lacks the module" >&2; exit 1; }

step "consumers through find_package and pkg-config"
env -u CMAKE_PREFIX_PATH -u PKG_CONFIG_PATH -u LD_LIBRARY_PATH \
  bash tests/consumers/build_and_run.sh system "$work/consumers"

step "installed bmptool and the installed Python binding on the installed module"
[ "$(command -v bmptool)" = /usr/bin/bmptool ] || { echo "FAIL: bmptool on PATH is $(command -v bmptool)" >&2; exit 1; }
version=$(dpkg-query -W -f='${Version}' "$package")
bmptool --version | grep -qF "$version" || { echo "FAIL: bmptool --version says $(bmptool --version)" >&2; exit 1; }
bmptool brightness samples/gradient-64x48.bmp "$work/bmptool-150.bmp" 150
bmptool info "$work/bmptool-150.bmp"
# The binding as its package installed it, byte-compiled, with its
# metadata, and no variable set: it must find the module through the
# system's loader.
(cd "$work" && env -u KORVEXA_BMP_BRIGHTNESS_LIBRARY -u LD_LIBRARY_PATH -u PYTHONPATH /usr/bin/python3 -c "
import importlib.metadata, pathlib
import korvexa_bmp_brightness as kbb
package = pathlib.Path(kbb.__file__).parent
assert package == pathlib.Path('/usr/lib/python3/dist-packages/korvexa_bmp_brightness'), package
assert any((package / '__pycache__').glob('__init__.*.pyc')), 'not byte-compiled'
metadata = importlib.metadata.metadata('korvexa-bmp-brightness')
assert (metadata['Version'], metadata['License']) == ('$version', 'MIT'), (metadata['Version'], metadata['License'])
kbb.brightness('$root/samples/gradient-64x48.bmp', 'python-150.bmp', 150)
chosen = pathlib.Path(kbb.library_path())  # the file the system's loader chose
assert chosen.is_absolute() and chosen.name == kbb.SONAME and chosen.exists(), chosen
print('python binding: installed in', package, 'version', metadata['Version'], '- module', kbb.library_path(),
      'through the system loader')")
cmp "$work/bmptool-150.bmp" "$work/python-150.bmp"
echo "bmptool and the binding saved the same bytes"

step "dpkg -r, dpkg -P: nothing left"
dpkg -r "${packages[@]}"
left=0
while IFS= read -r path; do
  if [ -d "$path" ] && [ ! -L "$path" ]; then
    # A folder may stay only while it holds other files or another package owns it.
    if [ -z "$(ls -A "$path")" ] && ! dpkg -S "$path" >/dev/null 2>&1; then
      echo "left: empty folder $path" >&2; left=1
    fi
  elif [ -e "$path" ] || [ -L "$path" ]; then
    echo "left: $path" >&2; left=1
  fi
done <"$work/files"
if ldconfig -p | grep -qF libKorvexaBMPBrightness; then echo "left: the module in the loader's cache" >&2; left=1; fi
# The byte-compiled files are no file of the package: its prerm removes them.
binding=/usr/lib/python3/dist-packages/korvexa_bmp_brightness
if [ -e "$binding" ]; then echo "left: $binding:" $(find "$binding") >&2; left=1; fi
dpkg -P "${packages[@]}"
for name in "${packages[@]}"; do
  if [ "$(package_state "$name")" != not-installed ]; then
    echo "left: dpkg still lists $name: $(package_state "$name")" >&2; left=1
  fi
done
[ $left = 0 ] || exit 1
echo "removed: none of its $(wc -l <"$work/files") paths left"

step "package stage passed"
