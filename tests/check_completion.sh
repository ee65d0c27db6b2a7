#!/usr/bin/env bash
# bash completion for bmptool offers the subcommands, every option that
# bmptool's own help lists, and the values of the positions that take few.
#   check_completion.sh COMPLETION [EMULATOR...] BMPTOOL
set -uo pipefail
completion=$1
shift
bmptool=("$@")  # a cross build's bmptool runs through its emulator
source "$completion"
failures=0

# Completes the words given, the last one being typed; prints the offers.
offers() {
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMPREPLY=()
    _bmptool
    [[ ${#COMPREPLY[@]} -gt 0 ]] && printf "%s\n" "${COMPREPLY[@]}" | sort
}

expect() {
    local want=$1; shift
    local got
    got=$(offers "$@" | tr '\n' ' ')
    if [[ $got != "$want" ]]; then
        echo "completing '$*': offered '$got', expected '$want'"
        failures=$((failures + 1))
    fi
}

expect "brightness " bmptool br
expect "depth " bmptool d
expect "--in-place " bmptool brightness -p 150 --in
expect "F H P W " bmptool scale a.bmp b.bmp ""
expect "1 16 2 24 32 4 8 " bmptool depth -- a.bmp b.bmp ""
expect "1 16 2 24 32 4 8 " bmptool depth --gray - b.bmp ""
expect "" bmptool brightness -p ""
for command in brightness info scale depth paste; do
    if ! help=$("${bmptool[@]}" "$command" --help); then
        echo "bmptool $command --help failed"; failures=$((failures + 1)); continue
    fi
    for option in $(grep -oE -- '--[a-z][a-z-]*' <<<"$help" | sort -u); do
        offers bmptool "$command" "$option" | grep -qxF -- "$option" ||
            { echo "$command: $option is not offered"; failures=$((failures + 1)); }
    done
done
[[ $failures -eq 0 ]] && echo "completion offers the subcommands, their options and the values of mode and bits"
exit $((failures > 0))
