#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Python binding installed as the README has a user install it, with
# no network: pip install --no-build-isolation of a copy of python/ into a
# virtual environment that sees the system's setuptools and wheel, the
# module installed into the same prefix by cmake --install, and a call from
# outside any source tree, whose output must be bmptool's.
#   check_pip_install.sh SOURCE_DIR BUILD_DIR BMPTOOL PYTHON
# CMAKE names the cmake to install with (default: the one on PATH).
# Exits 77 (skipped) where that Python cannot make a virtual environment
# or lacks setuptools or wheel.
set -euo pipefail
source_dir=$1
build_dir=$2
bmptool=$3
python=$4
if ! "$python" -c "import ensurepip, setuptools, venv, wheel" 2>/dev/null; then
  echo "SKIP: $python lacks venv, setuptools or wheel (Debian: apt-get install python3-venv python3-setuptools python3-wheel)"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/korvexa-pip-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# A copy, so that the build pip makes stays out of the source tree.
mkdir "$work/source"
cp -r "$source_dir/python/pyproject.toml" "$source_dir/python/korvexa_bmp_brightness" "$work/source/"
"$python" -m venv --system-site-packages "$work/venv"
PIP_CONFIG_FILE=/dev/null PIP_DISABLE_PIP_VERSION_CHECK=1 \
  "$work/venv/bin/pip" install --no-index --no-build-isolation --no-cache-dir "$work/source" >"$work/pip.log" 2>&1 ||
  { cat "$work/pip.log"; fail "pip install failed"; }
"$work/venv/bin/pip" show korvexa-bmp-brightness >"$work/show.txt"
grep -qx "License: MIT" "$work/show.txt" || { cat "$work/show.txt"; fail "the installed metadata names no MIT licence"; }
"${CMAKE:-cmake}" --install "$build_dir" --prefix "$work/venv" >/dev/null

cp "$source_dir/samples/gradient-64x48.bmp" "$work/in.bmp"
"$bmptool" brightness "$work/in.bmp" "$work/bmptool-150.bmp" 150
(cd "$work" && env -u KORVEXA_BMP_BRIGHTNESS_LIBRARY -u LD_LIBRARY_PATH -u PYTHONPATH PYTHONDONTWRITEBYTECODE=1 \
  "$work/venv/bin/python" -c "
import ctypes, korvexa_bmp_brightness as kbb
try:
    ctypes.CDLL(kbb.SONAME)  # before the binding loads it, which the loader would then know by its soname
    system_loader_knows_it = True
except OSError:
    system_loader_knows_it = False
kbb.brightness('in.bmp', 'python-150.bmp', 150)
if system_loader_knows_it:
    assert kbb.library_path() == kbb.SONAME, kbb.library_path()
else:
    assert kbb.library_path().startswith('$work/venv/lib/'), kbb.library_path()
assert kbb.__file__.startswith('$work/venv/'), kbb.__file__
print('installed binding: module', kbb.library_path())")
cmp "$work/bmptool-150.bmp" "$work/python-150.bmp" || fail "the installed binding's output is not bmptool's"
echo "pip install --no-build-isolation: installed offline, found the module in its prefix, saved bmptool's bytes"
