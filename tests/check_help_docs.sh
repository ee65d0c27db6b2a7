#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The manual page, the bash completion and the bmptool guide (doc/bmptool.md)
# against what bmptool's parser knows, as its help lists it: every
# subcommand and every option of each is named in all three, the
# completion offers no option the parser does not know, and the manual page
# renders without a warning from groff (every warning on) or man.
#   check_help_docs.sh PAGE COMPLETION GUIDE [EMULATOR...] BMPTOOL
set -uo pipefail
page=$1 completion=$2 guide=$3
shift 3
bmptool=("$@")  # a cross build's bmptool runs through its emulator
failures=0
fail() { echo "$*"; failures=$((failures + 1)); }

# The lines of a help text's block (its heading to the next empty line).
block() { sed -n "/^$2:\$/,/^\$/p" <<<"$1" | sed '1d;$d'; }
# "-p --percent" for each line "  -p, --percent PERCENT  meaning" of a block.
option_names() { grep -oE -- '^ +(-[a-zA-Z], )?--[a-z][a-z-]*' | tr -d ','; }

overview=$("${bmptool[@]}" --help) || { echo "bmptool --help failed"; exit 1; }
commands=$(block "$overview" Commands | awk '{print $1}' | sort -u)
[[ -n $commands ]] || { echo "bmptool --help lists no commands"; exit 1; }
declare -A options_of
known=" $(block "$overview" Options | option_names | tr '\n' ' ') "
for command in $commands; do
    help=$("${bmptool[@]}" "$command" --help) || { fail "bmptool $command --help failed"; continue; }
    options_of[$command]=$(block "$help" Options | option_names | tr '\n' ' ')
    known+="${options_of[$command]} "
done

# --- The manual page -----------------------------------------------------
if command -v groff >/dev/null; then
    warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
    [[ -z $warnings ]] || fail "groff -man -Tutf8 -ww warns: $warnings"
    if command -v man >/dev/null; then
        warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
        [[ -z $warnings ]] || fail "man --warnings -l warns: $warnings"
    fi
    manual=$(groff -man -Tutf8 "$page" 2>/dev/null | sed 's/.\x08//g')
else
    # Read without groff, the page's source would be taken for its text:
    # the manual page is left unchecked, and the test says so and skips.
    manual=
fi
# The guide, without its Markdown quotes.
guide_text=$(tr -d '`' <"$guide")

# --- The completion, offering as bash would ------------------------------
source "$completion"
offers() {
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMPREPLY=()
    _bmptool
    [[ ${#COMPREPLY[@]} -gt 0 ]] && printf "%s\n" "${COMPREPLY[@]}" | sort
}
sorted() { tr ' ' '\n' | sed '/^$/d' | sort | tr '\n' ' '; }

top_level=$(block "$overview" Options | option_names | tr '\n' ' ')
want=$(echo "$commands $top_level" | sorted)
got=$(offers bmptool "" | tr '\n' ' ')
[[ $got == "$want" ]] || fail "completion offers '$got' as the first word; the parser knows '$want'"
for command in $commands; do
    for doc in manual guide_text; do
        [[ $doc == manual && -z $manual ]] && continue
        grep -qw -- "$command" <<<"${!doc}" || fail "$doc does not name the subcommand $command"
    done
    want=$(echo "${options_of[$command]}" | sorted)
    got=$(_bmptool_options "$command" | sorted)
    [[ $got == "$want" ]] || fail "completion's options for $command are '$got'; the parser's are '$want'"
    # Each option by its names together ("-p, --percent") where it has two.
    names=$(block "$("${bmptool[@]}" "$command" --help)" Options | grep -oE -- '^ +(-[a-zA-Z], )?--[a-z][a-z-]*' |
            sed 's/^ *//')
    while IFS= read -r name; do
        [[ $name == *--help ]] && continue
        [[ -z $manual ]] || grep -qF -- "$name" <<<"$manual" || fail "the manual page does not name $command's $name"
        grep -qF -- "$name" <<<"$guide_text" || fail "the bmptool guide does not name $command's $name"
    done <<<"$names"
done
# No option the manual page names that the parser does not know.
for option in $(grep -oE -- '--[a-z][a-z-]*' <<<"$manual" | sort -u); do
    [[ $known == *" $option "* ]] || fail "the manual page names $option, which bmptool does not know"
done

# The values of the positions that take few.
expect() {
    local want=$1; shift
    local got
    got=$(offers "$@" | tr '\n' ' ')
    [[ $got == "$want" ]] || fail "completing '$*': offered '$got', expected '$want'"
}
expect "brightness " bmptool br
expect "--in-place " bmptool brightness -p 150 --in
expect "F H P W " bmptool scale a.bmp b.bmp ""
expect "1 16 2 24 32 4 8 " bmptool depth -- a.bmp b.bmp ""
expect "1 16 2 24 32 4 8 " bmptool depth --gray - b.bmp ""
expect "" bmptool brightness -p ""

[[ $failures -eq 0 ]] || exit 1
if [[ -z $manual ]]; then
    echo "SKIP: groff is missing, so the manual page was not checked (Debian: apt-get install groff);" \
         "the completion and the bmptool guide name every subcommand and option bmptool's parser knows"
    exit 77
fi
echo "the manual page, the completion and the bmptool guide name every subcommand and option bmptool's parser knows"
