# bash completion for pxgconv, pxgcon and pxgscreen. Installed once per program under
# share/bash-completion/completions/, where bash-completion loads it when the program is
# first completed; each copy sets up all three.

# The machines that --machine takes (apps/machine_choice.h).
_pxg_machines="ibm pc98-a000 pc98-e000 pc98-bios"

# The long option that $1 names, given as getopt_long takes it: whole, or an abbreviation
# that only one of the options in $2 starts with.
_pxg_long_option()
{
    local given=$1 option found=
    for option in $2; do
        option=${option%=}
        [[ $option == "$given" ]] && { echo "$option"; return; }
        if [[ $option == "$given"* ]]; then
            [[ $found ]] && return
            found=$option
        fi
    done
    echo "$found"
}

# Completes an option's value and returns 0, or returns 1 when $prev takes none.
_pxg_option_value()
{
    case $(_pxg_long_option "$prev" "$1") in
        --machine)
            COMPREPLY=($(compgen -W "$_pxg_machines" -- "$cur"))
            ;;
        --log | --screen | --record)
            _filedir
            ;;
        *)
            return 1
            ;;
    esac
    return 0
}

# Offers the options in $1; one that takes a value is offered with its "=", and no space
# follows it.
_pxg_options()
{
    COMPREPLY=($(compgen -W "$1" -- "$cur"))
    [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
}

_pxgcon()
{
    local cur prev words cword split
    _init_completion -s || return
    local options="--machine= --log= --screen= --record= --help --version"
    [[ $prev == --?* ]] && _pxg_option_value "$options" && return
    $split && return
    _pxg_options "$options"
} &&
    complete -F _pxgcon pxgcon

_pxgscreen()
{
    local cur prev words cword split
    _init_completion -s || return
    local options="--machine= --screen= --help --version"
    [[ $prev == --?* ]] && _pxg_option_value "$options" && return
    $split && return
    _pxg_options "$options"
} &&
    complete -F _pxgscreen pxgscreen

# pxgconv works on pxg_temp.txt of the current folder and takes no file: its words are /H
# and its options.
_pxgconv()
{
    local cur prev words cword
    _init_completion || return
    COMPREPLY=($(compgen -W "/H -n --dry-run --check -b --backup --shift-jis --help --version" -- "$cur"))
} &&
    complete -F _pxgconv pxgconv
