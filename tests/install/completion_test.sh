#!/usr/bin/env bash
# completion_test.sh COMPLETIONS-DIR: the programs' bash completions, run as bash runs
# them for a command line (COMP_WORDS ...), give the words each place takes.
set -uo pipefail
dir=$1
main=/usr/share/bash-completion/bash_completion
if [ ! -f "$main" ]; then
  [ "${CI:-}" = true ] && { echo "bash-completion is missing, and CI needs it (scripts/deps.sh installs it)"; exit 1; }
  echo "bash-completion is not installed (scripts/deps.sh installs it)"
  exit 77
fi
# shellcheck disable=SC1090
source "$main"
for f in "$dir"/*; do
  bash -n "$f" || { echo "FAIL: $f is not valid bash"; exit 1; }
  # shellcheck disable=SC1090
  source "$f"
done

# A device of the machine's, if it has one, is offered by its path; the test bed
# gives none, so only the values every machine has are checked.
failures=0
# program | the line up to the cursor | words that must be offered | words that must not
check() {
  local line=$2
  read -ra COMP_WORDS <<<"$line"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  local fn
  fn=$(complete -p "$1" | sed 's/.*-F \([^ ]*\) .*/\1/')
  "$fn" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  local got=" ${COMPREPLY[*]-} " w
  for w in $3; do
    [[ $got == *" $w "* ]] || { echo "FAIL: '$line' does not offer $w (offers:$got)"; failures=$((failures + 1)); }
  done
  for w in ${4-}; do
    [[ $got == *" $w "* ]] && { echo "FAIL: '$line' offers $w (offers:$got)"; failures=$((failures + 1)); }
  done
}

check morvidt-cli "morvidt-cli " "read write status diff issue ports" "--port"
check morvidt-cli "morvidt-cli po" "ports" "read"
check morvidt-cli "morvidt-cli read -" "--port -o --output" "--backup --count"
check morvidt-cli "morvidt-cli issue --" "--count --no-backup --port" "--output"
check morvidt-cli "morvidt-cli ports " "set"
check morvidt-cli "morvidt-cli ports set " "1 2 3 4"
check morvidt-cli "morvidt-cli ports set 1 sim" "sim:reader sim:register:" "rfc2217://"
# A simulated device's file, as a file's name is completed (bash replaces only what
# follows the last colon, the word's end that ':' in COMP_WORDBREAKS leaves).
work=$(mktemp -d) && trap 'rm -rf "$work"' EXIT
touch "$work/card.img" "$work/kasa.txt"
check morvidt-cli "morvidt-cli ports set 1 sim:reader:$work/ca" "$work/card.img" "$work/kasa.txt"
check morvidt-cli "morvidt-cli ports set 2 sim:register:$work/k" "$work/kasa.txt"
check morvidt-sim "morvidt-sim --device " "reader register: mux:"
check morvidt-sim "morvidt-sim --" "--listen --device --card --idle-limit" "--port"
check morvidt-server "morvidt-server " "watch send"
check morvidt-server "morvidt-server --message 5 send 7 " "suspend resume break"
check morvidt-server "morvidt-server --message 5 send --" "--wait"
check morvidt-nadzor "morvidt-nadzor --" "--jobs --history --headless"

[ "$failures" -eq 0 ] || exit 1
echo "completions: every case offers what it should"
