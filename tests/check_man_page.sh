#!/usr/bin/env bash
# The manual page renders without a warning from groff (every warning on)
# or man, and names every option that bmptool's own help lists.
#   check_man_page.sh PAGE [EMULATOR...] BMPTOOL
set -euo pipefail
page=$1
shift
bmptool=("$@")  # a cross build's bmptool runs through its emulator
if ! command -v groff >/dev/null; then
    echo "groff is missing: the manual page was not checked (apt-get install groff)"
    exit 77
fi
warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
if [[ -n $warnings ]]; then
    echo "groff -man -Tutf8 -ww warns:"; echo "$warnings"; exit 1
fi
if command -v man >/dev/null; then
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    if [[ -n $warnings ]]; then
        echo "man --warnings -l warns:"; echo "$warnings"; exit 1
    fi
fi
text=$(groff -man -Tutf8 "$page" 2>/dev/null | sed 's/.\x08//g')
missing=()
for command in brightness info scale depth paste; do
    help=$("${bmptool[@]}" "$command" --help)  # a failure ends the check
    for option in $(grep -oE -- '--[a-z][a-z-]*' <<<"$help" | sort -u); do
        [[ $option == --help ]] && continue
        grep -qF -- "$option" <<<"$text" || missing+=("$command $option")
    done
done
if [[ ${#missing[@]} -gt 0 ]]; then
    echo "options in bmptool's help that the manual page does not name: ${missing[*]}"; exit 1
fi
echo "the manual page renders without warnings and names every option"
