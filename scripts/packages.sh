# SPDX-License-Identifier: MIT
# What this project needs from Debian, in one place, and the one way a
# command that lacks some of it gets it. run.sh, test.sh and .ci/run source
# this file.

# To build the module and bmptool.
build_packages=(cmake g++ make libcli11-dev)
# Beyond those, to build and run every test: GoogleTest; groff renders the
# manual page the help check reads; strace drives the save's crash-point
# tests; unshare (util-linux) gives the full-disk and bind-mount save tests
# their private mounts; ImageMagick, Pillow and numpy are the peers of the
# interoperability tests; Dask's distributed runs the cluster example;
# pkg-config, file and objdump (binutils) serve the installed-consumer and
# export checks; venv, setuptools and wheel let pip install the Python
# package offline.
test_packages=(libgtest-dev groff strace util-linux imagemagick
               python3-pil python3-numpy python3-distributed
               python3-venv python3-setuptools python3-wheel
               pkg-config file binutils)
# Beyond those, what only CI's further stages use: the Debian package's
# tools, the sanitizers' compiler and runtime, valgrind, the ARM cross
# compilers with qemu-user, MinGW-w64 with 64- and 32-bit Wine.
ci_packages=(dpkg-dev lintian clang libclang-rt-14-dev valgrind
             g++-aarch64-linux-gnu g++-arm-linux-gnueabihf qemu-user
             g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
             wine wine64 wine32:i386)

# missing_packages PACKAGE...: those of PACKAGE that are not installed.
missing_packages() {
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q ' installed$' || echo "$package"
  done
}

# install_missing PURPOSE PACKAGE...: installs those of PACKAGE that are
# missing, saying which and for what. As root: apt-get update once, then
# apt-get install. Otherwise: the exact sudo line to run, and exit 1.
# Nothing missing: nothing installed, no network asked for.
install_missing() {
  local purpose=$1 missing
  shift
  mapfile -t missing < <(missing_packages "$@")
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" != 0 ]; then
    echo "$purpose needs Debian packages that are missing: ${missing[*]}" >&2
    echo "Install them, then run this again:" >&2
    echo "  sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
  echo "installing for $purpose: ${missing[*]}" >&2
  # A package of the i386 architecture (32-bit Wine) needs it enabled.
  if printf '%s\n' "${missing[@]}" | grep -q ':i386$' &&
     ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
    _korvexa_apt_updated=  # the new architecture's package lists
  fi
  if [ -z "${_korvexa_apt_updated:-}" ]; then
    apt-get update -qq >&2
    _korvexa_apt_updated=1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}
