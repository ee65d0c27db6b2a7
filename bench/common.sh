# SPDX-License-Identifier: MIT
# What the bench scripts share: their options, their messages, the release
# build of the programs they time, and a fresh work folder. Sourced after
# the caller has set root (the repository).

# say MESSAGE: a line on stderr, under the script's own name.
say() { echo "$(basename "$0"): $*" >&2; }

# parse_options ARG...: the options the bench scripts share, --runs N,
# --warmup N (where the script gives warmup a default), --keep (sets keep
# to 1: leave the work folder in place) and -h/--help (the script's header
# comment). Any other option goes to the script's own_option function,
# where it defines one, called with the option and the words after it: it
# sets what the option says and took (2 where it used the word after it
# too), or returns 1 for an option it does not know.
parse_options() {
    while [[ $# -gt 0 ]]; do
        took=1
        case $1 in
            --runs) runs=${2:?--runs needs a number}; took=2 ;;
            --warmup) [[ -v warmup ]] || unknown_option "$1"; warmup=${2:?--warmup needs a number}; took=2 ;;
            --keep) keep=1 ;;
            -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
            *) { declare -F own_option >/dev/null && own_option "$@"; } || unknown_option "$1" ;;
        esac
        shift "$took"
    done
}

unknown_option() {
    say "unknown option $1 (see --help)"
    exit 2
}

# need_tools PACKAGE...: stops with the packages to install where a
# command of the same name is missing (hyperfine, say).
need_tools() {
    local missing=() tool
    for tool in "$@"; do command -v "$tool" >/dev/null || missing+=("$tool"); done
    [[ ${#missing[@]} -eq 0 ]] && return 0
    say "missing: ${missing[*]} (Debian: apt-get install ${missing[*]})"
    exit 1
}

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
