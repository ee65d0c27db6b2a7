#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The README's two commands on a fresh machine of this project's kind:
# Debian 12 with its build tools, GoogleTest and Google Benchmark and
# nothing else, made by mmdebstrap, entered by chroot, as root, with a
# fresh clone of this repository's HEAD. Both commands must pass with no
# step before them; test.sh's closing list says what skipped. Not part of
# the test command (it takes a quarter of an hour and needs the mirror).
#   tests/check_fresh_machine.sh [WORK_DIR]
# Logs: WORK_DIR/run.log, WORK_DIR/test.log. The root stays in
# WORK_DIR/root for a look afterwards; remove it with rm -rf.
set -euo pipefail
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=${1:-$(mktemp -d /var/tmp/korvexa-fresh-XXXXXX)}
mkdir -p "$work"
root=$work/root
source "$source_dir/scripts/packages.sh"
install_missing "the fresh-machine check" mmdebstrap

# The mirror this machine's apt uses.
mirror=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n1)
mmdebstrap --variant=apt \
  --include=build-essential,cmake,git,python3,python3-pip,pkg-config,file,ninja-build,libgtest-dev,libbenchmark-dev,googletest,ca-certificates \
  bookworm "$root" "${mirror:-http://deb.debian.org/debian}"
# This machine's apt sources in place of the one mmdebstrap wrote.
rm -f "$root/etc/apt/sources.list"
cp -a /etc/apt/sources.list.d/. "$root/etc/apt/sources.list.d/"
[ ! -f /etc/apt/sources.list ] || cp /etc/apt/sources.list "$root/etc/apt/"
cp -L /etc/resolv.conf "$root/etc/resolv.conf"

mounted=()
unmount() { local i; for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount "${mounted[i]}" || true; done; }
trap unmount EXIT
# The root a mount of its own, as a machine's root is: the save tests
# that make a private mount namespace change its propagation.
mount --bind "$root" "$root"
mounted+=("$root")
for fs in proc sys dev dev/pts; do
  mount --bind "/$fs" "$root/$fs"
  mounted+=("$root/$fs")
done
git clone -q "$source_dir" "$root/root/project"

in_root() { chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin TERM=dumb bash -c "$1"; }
started=$SECONDS
in_root "cd /root/project && ./run.sh" >"$work/run.log" 2>&1 || { tail -30 "$work/run.log"; echo "FAIL: ./run.sh"; exit 1; }
echo "./run.sh passed in $((SECONDS - started)) s (log: $work/run.log)"
started=$SECONDS
in_root "cd /root/project && ./test.sh" >"$work/test.log" 2>&1 || { tail -40 "$work/test.log"; echo "FAIL: ./test.sh"; exit 1; }
echo "./test.sh passed in $((SECONDS - started)) s (log: $work/test.log)"
grep -E '^(skipped: |[0-9]+ tests skipped)|tests passed' "$work/test.log"
