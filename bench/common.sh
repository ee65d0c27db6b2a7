# SPDX-License-Identifier: MIT
# What the bench scripts share: their messages, the release build of the
# programs they time, and a fresh work folder. Sourced after the caller has
# set root (the repository) and keep (1: leave the work folder in place).

# say MESSAGE: a line on stderr, under the script's own name.
say() { echo "$(basename "$0"): $*" >&2; }

# build_release TARGET...: configures and builds the release preset's
# targets; their programs are then under $root/build/release.
build_release() {
    say "building $* (release)"
    (cd "$root" && cmake --preset release >/dev/null && cmake --build --preset release -j 2 --target "$@" >/dev/null)
}

# make_work_folder NAME: sets work to a new folder under $TMPDIR (or /tmp),
# removed when the script ends unless keep is 1.
make_work_folder() {
    work=$(mktemp -d "${TMPDIR:-/tmp}/korvexa-$1.XXXXXX")
    if [[ $keep -eq 1 ]]; then
        trap 'say "files kept in $work"' EXIT
    else
        trap 'rm -rf "$work"' EXIT
    fi
}
