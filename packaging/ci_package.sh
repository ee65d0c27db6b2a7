#!/usr/bin/env bash
# The Debian package end to end, as a user gets it:
#   1. builds it from a release build (cmake --workflow --preset package)
#      and runs lintian on it (when installed);
#   2. installs it with dpkg -i and checks the module as installed: its
#      exports, its soname in the loader's cache;
#   3. builds tests/consumers/consumer.c against the installed files through
#      find_package and through pkg-config, with no hint where they are,
#      runs both and compares their output with the installed bmptool's;
#   4. runs the installed bmptool, and the Python binding (from the source
#      tree, outside it) on the installed module, and compares their outputs;
#   5. removes the package (dpkg -r, then -P) and checks that nothing it
#      installed is left.
# It installs and removes korvexa-bmp-brightness system-wide, so it needs
# root and refuses to run where the package is installed already.
#
# usage: packaging/ci_package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
started=$SECONDS
package=korvexa-bmp-brightness
step() { echo; echo "-- $* ($((SECONDS - started)) s)"; }
# What dpkg holds of the package: installed, config-files, half-installed
# ..., or not-installed when it knows nothing of it.
package_state() { dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || echo not-installed; }

[ "$(id -u)" = 0 ] || { echo "ci_package.sh installs a package: run it as root" >&2; exit 2; }
if [ "$(package_state)" = installed ]; then
  echo "$package is installed already; this stage installs and removes it, so remove it first" >&2
  exit 2
fi

step "build the package"
mkdir -p build/package
rm -f build/package/"$package"_*.deb
cmake --workflow --preset package >build/package.log 2>&1 || { cat build/package.log; exit 1; }
deb=$(ls build/package/"$package"_*.deb)
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"

step "lintian"
if command -v lintian >/dev/null; then
  lintian --fail-on error,warning "$deb"
  echo "lintian: no error or warning"
else
  echo "SKIP: lintian is not installed (Debian: apt-get install lintian)"
fi

work=$(mktemp -d /tmp/korvexa-package-XXXXXX)
cleanup() {
  # Whatever failed, the machine is left without the package.
  if [ "$(package_state)" != not-installed ]; then dpkg -P "$package" >/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT

step "dpkg -i"
dpkg -i "$deb"
dpkg -L "$package" >"$work/files"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
real=$(readlink -f "/usr/lib/$multiarch/libKorvexaBMPBrightness.so.1")
cmake -DMODULE="$real" -P tests/host/check_exports.cmake
ldconfig -p | grep -F "libKorvexaBMPBrightness.so.1 " || { echo "FAIL: the loader's cache lacks the module" >&2; exit 1; }

step "consumers through find_package and pkg-config"
env -u CMAKE_PREFIX_PATH -u PKG_CONFIG_PATH -u LD_LIBRARY_PATH \
  bash tests/consumers/build_and_run.sh system "$work/consumers"

step "installed bmptool and the Python binding on the installed module"
[ "$(command -v bmptool)" = /usr/bin/bmptool ] || { echo "FAIL: bmptool on PATH is $(command -v bmptool)" >&2; exit 1; }
version=$(dpkg-query -W -f='${Version}' "$package")
bmptool --version | grep -qF "$version" || { echo "FAIL: bmptool --version says $(bmptool --version)" >&2; exit 1; }
bmptool brightness samples/gradient-64x48.bmp "$work/bmptool-150.bmp" 150
bmptool info "$work/bmptool-150.bmp"
# A copy of the package outside the source tree, with no variable set: it
# must find the module through the system's loader.
mkdir "$work/python"
cp -r python/korvexa_bmp_brightness "$work/python/"
(cd "$work" && env -u KORVEXA_BMP_BRIGHTNESS_LIBRARY -u LD_LIBRARY_PATH PYTHONPATH="$work/python" \
  PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -c "
import korvexa_bmp_brightness as kbb
kbb.brightness('$root/samples/gradient-64x48.bmp', 'python-150.bmp', 150)
assert kbb.library_path() == kbb.SONAME, kbb.library_path()
print('python binding: module', kbb.library_path(), 'through the system loader')")
cmp "$work/bmptool-150.bmp" "$work/python-150.bmp"
echo "bmptool and the binding saved the same bytes"

step "dpkg -r, dpkg -P: nothing left"
dpkg -r "$package"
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
dpkg -P "$package"
if [ "$(package_state)" != not-installed ]; then
  echo "left: dpkg still lists $package: $(package_state)" >&2; left=1
fi
[ $left = 0 ] || exit 1
echo "removed: none of its $(wc -l <"$work/files") paths left"

step "package stage passed"
