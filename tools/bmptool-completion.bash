# SPDX-License-Identifier: MIT
# bash completion for bmptool: subcommands, their options, the values of
# options and of positions that take few (scale's mode, depth's bits), and
# file names elsewhere (BMP files and folders where a file is read).

_bmptool_options() {
    case $1 in
        brightness) echo "-p --percent -o --output-dir --in-place -j --jobs -r --recursive -f --force -q --quiet --progress --no-progress -h --help" ;;
        info) echo "--json -h --help" ;;
        depth) echo "--gray -h --help" ;;
        paste) echo "--key -h --help" ;;
        *) echo "-h --help" ;;
    esac
}

_bmptool_files() {
    if declare -F _filedir >/dev/null; then
        _filedir "$@"
    else
        local IFS=$'\n'
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}

_bmptool() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD-1]}
    COMPREPLY=()
    if [[ $COMP_CWORD -eq 1 ]]; then
        COMPREPLY=($(compgen -W "brightness info scale depth paste -h --help --version" -- "$cur"))
        return
    fi
    local command=${COMP_WORDS[1]}
    case $prev in
        -o|--output-dir)
            if declare -F _filedir >/dev/null; then _filedir -d; else COMPREPLY=($(compgen -d -- "$cur")); fi
            return ;;
        -p|--percent|--key) return ;;
        -j|--jobs) COMPREPLY=($(compgen -W "$(nproc 2>/dev/null || echo 1)" -- "$cur")); return ;;
    esac
    if [[ $cur == -* && $cur != - ]]; then
        COMPREPLY=($(compgen -W "$(_bmptool_options "$command")" -- "$cur"))
        return
    fi
    # The position of this word among the positional arguments, options
    # and their values not counted.
    local i position=0
    for ((i = 2; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            -p|--percent|-o|--output-dir|-j|--jobs|--key) ((i++)) ;;
            -) ((position++)) ;;
            -*) ;;
            *) ((position++)) ;;
        esac
    done
    case $command:$position in
        scale:2) COMPREPLY=($(compgen -W "P W H F" -- "$cur")) ;;
        depth:2) COMPREPLY=($(compgen -W "1 2 4 8 16 24 32" -- "$cur")) ;;
        scale:3|depth:3|paste:3|paste:4) ;;
        *) _bmptool_files '@(bmp|BMP)' ;;
    esac
}

complete -F _bmptool bmptool
