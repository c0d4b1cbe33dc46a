#!/usr/bin/env bash
# The programs' bash completion as bash-completion runs it: options, machine names and file
# names for the cases below, and nothing that --help lists or --machine takes is missing.
#
#   completion_test.sh COMPLETION_FILE PROGRAM_FOLDER
set -uo pipefail
completion=$(realpath "$1")
programs=$(realpath "$2")
framework=/usr/share/bash-completion/bash_completion
if [[ ! -r $framework ]]; then
  echo "SKIP: bash-completion is not installed ($framework)"
  exit 77
fi
# shellcheck source=/dev/null
source "$framework"
# shellcheck source=/dev/null
source "$completion"

failures=0
check() {  # what it is, what came, what should have
  if [[ $2 != "$3" ]]; then
    echo "FAIL: $1"
    echo "  got:      $2"
    echo "  expected: $3"
    failures=$((failures + 1))
  fi
}

# The words bash offers for a command line that ends where the cursor is. The line is cut
# into words as readline cuts a simple one: at blanks, and "=" a word of its own.
offered() {
  COMP_LINE=$1
  COMP_POINT=${#COMP_LINE}
  read -ra COMP_WORDS <<<"${COMP_LINE//=/ = }"
  [[ $COMP_LINE == *[\ =] ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  local function
  function=$(complete -p "${COMP_WORDS[0]}" | sed -n 's/.*-F \([^ ]*\) .*/\1/p')
  # compopt speaks only inside a completion that readline started.
  "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
  echo "${COMPREPLY[*]}"
}

# Words in one order, for lists whose order is none of the program's business.
sorted() { tr ' ' '\n' <<<"$1" | LC_ALL=C sort | xargs; }

for program in pxgconv pxgcon pxgscreen; do
  check "complete -p $program" "$(complete -p "$program" 2>&1)" "complete -F _$program $program"
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
mkdir logs
touch session.log screen.txt

machines="ibm pc98-a000 pc98-e000 pc98-bios"
cases=(
  # line | the words offered
  "pxgcon |--machine= --log= --screen= --record= --help --version"
  "pxgcon --m|--machine="
  "pxgcon --machine=|$machines"
  "pxgcon --machine pc98-|pc98-a000 pc98-e000 pc98-bios"
  "pxgcon --mach=i|ibm"
  "pxgcon --machine=ibm --l|--log="
  "pxgcon --log=s|screen.txt session.log"
  "pxgcon --log se|session.log"
  "pxgcon --screen=l|logs"
  "pxgcon --record |logs screen.txt session.log"
  "pxgcon --help --|--machine= --log= --screen= --record= --help --version"
  "pxgcon --version |--machine= --log= --screen= --record= --help --version"
  "pxgscreen |--machine= --screen= --help --version"
  "pxgscreen --machine=pc98-b|pc98-bios"
  "pxgscreen --screen=se|session.log"
  "pxgscreen --record=s|"
  "pxgscreen --log |--machine= --screen= --help --version"
  "pxgconv |/H -n --dry-run --check -b --backup --shift-jis --help --version"
  "pxgconv /|/H"
  "pxgconv --|--dry-run --check --backup --shift-jis --help --version"
  "pxgconv -n --c|--check"
  "pxgconv s|"
)
for c in "${cases[@]}"; do
  check "'${c%%|*}'" "$(sorted "$(offered "${c%%|*}")")" "$(sorted "${c#*|}")"
done

# What the programs say they take must be offered: every option of --help (as it is
# written there: "--log=FILE" is offered as "--log="), and the machines that --machine
# names in its complaint.
for program in pxgconv pxgcon pxgscreen; do
  help=$("$programs/$program" --help) || { check "$program --help" "exit $?" "exit 0"; continue; }
  all=" $(offered "$program ") "
  while read -r option; do
    [[ $all == *" $option "* ]] || check "$program: $option of --help is offered" "(missing)" "$option"
  done < <(sed -nE 's/^ +((-[A-Za-z], )?(--[a-z][-a-z]*(=[A-Z]+)?|-[A-Za-z]|\/H))( |$).*/\1/p' <<<"$help" |
    sed 's/, /\n/; s/=.*/=/')
done
for program in pxgcon pxgscreen; do
  complaint=$("$programs/$program" --machine=none 2>&1 </dev/null)
  valid=$(sed -n 's/^Valid arguments are: //p' <<<"$complaint" | sed 's/, / /g')
  check "$program: the machines it takes" "$(sorted "$(offered "$program --machine=")")" "$(sorted "$valid")"
done

if ((failures > 0)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "completion: every check passed"
