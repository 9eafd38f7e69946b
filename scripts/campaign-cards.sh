#!/usr/bin/env bash
# campaign-cards.sh [TRIALS] [SECONDS]: kills the card commands at random moments and
# counts what they left, to show that no card, backup, morvidt.txt or log line is ever
# lost or garbled and that nothing is left behind.
#
# Each trial makes a directory of its own with a simulated reader's card (a card of
# digits, or a blank one: every byte zero), starts one of
#   write          write card.txt, keeping a backup in the state directory
#   issue          issue --count 1 card.txt, keeping a backup and a line in issue.log
# and kills it with SIGKILL at a random moment within SECONDS (default 3, about the
# length of a write on the simulated reader at the wire's speed). Then it looks:
#   lost          the card is no longer the old one, and no whole backup holds it
#   garbled       a backup that is not the old card exactly, a morvidt.txt that is
#                 neither the old one nor the new one, a log line that is not a whole
#                 line (a last line cut short is allowed; a line glued onto it is not)
#   left behind   temporary files (NAME.XXXXXX) still there after the next run, which
#                 is started unkilled as the next person at the counter would
# and, in every trial, two programs at once on the same card:
#   both          two writes at once that both said they wrote the card (one must be
#                 refused: the reader is held by one program at a time)
#
# Prints one line per trial kind and the totals. Needs the normal build
# (scripts/build.sh build normal morvidt-cli); MORVIDT_CLI names another binary.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
trials=${1:-50}
seconds=${2:-3}
cli=${MORVIDT_CLI:-$root/build/tools/cli/morvidt-cli}
[ -x "$cli" ] || { echo "campaign-cards.sh: $cli is not built (scripts/build.sh build normal morvidt-cli)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/morvidt-campaign-XXXXXX")
trap 'rm -rf "$work"' EXIT

# A card file of digits, as the card to write.
card_file() {
  printf '#\r\n#\r\n#\r\n$%d\r\n' "$1"
  for i in $(seq 1 16); do printf '$%d\t%013d\r\n' "$i" "$(( $2 * 100 + i ))"; done
}

# The reference: an old card of digits and a blank one, the card that replaces them,
# and what each one's backup and morvidt.txt must be.
ref=$work/ref
mkdir -p "$ref"
card_file 9 7 >"$ref/card.txt"
card_file 3 1 >"$ref/old.txt"
head -c 960 /dev/zero >"$ref/blank.img"
(
  cd "$ref"
  # The old card of digits: a blank one written with old.txt.
  cp blank.img digits.img
  MORVIDT_COM1=sim:reader:$ref/digits.img XDG_STATE_HOME=$ref/state "$cli" write --no-backup old.txt >/dev/null 2>&1
  cp morvidt.txt old-morvidt.txt
  for kind in digits blank; do
    cp $kind.img scratch.img
    MORVIDT_COM1=sim:reader:$ref/scratch.img XDG_STATE_HOME=$ref/state "$cli" write --backup $kind-backup.txt card.txt \
      >/dev/null 2>&1
    cp scratch.img $kind-new.img
  done
  cp morvidt.txt new-morvidt.txt
  rm -f scratch.img scratch.img.lock
)

lost=0 garbled=0 left=0 both=0 runs=0
declare -A kind_lost kind_garbled kind_left kind_runs

# Random moment within SECONDS, in milliseconds.
moment() { echo $(( (RANDOM * 32768 + RANDOM) % (seconds * 1000) )); }

for t in $(seq 1 "$trials"); do
  for command in write issue; do
    for card in digits blank; do
      d=$work/t$t-$command-$card
      mkdir -p "$d"
      cp "$ref/$card.img" "$d/card.img"
      cp "$ref/card.txt" "$d/card.txt"
      cp "$ref/old-morvidt.txt" "$d/morvidt.txt"
      env=(MORVIDT_COM1="sim:reader:$d/card.img" XDG_STATE_HOME="$d/state" LC_ALL=C.UTF-8)
      if [ "$command" = write ]; then args=(write card.txt); else args=(issue --count 1 card.txt); fi
      (cd "$d" && exec env "${env[@]}" "$cli" "${args[@]}" </dev/null >/dev/null 2>&1) &
      pid=$!
      ms=$(moment)
      sleep "$(printf '%d.%03d' $((ms / 1000)) $((ms % 1000)))"
      kill -KILL "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true

      k=$command-$card
      kind_runs[$k]=$(( ${kind_runs[$k]:-0} + 1 ))
      runs=$((runs + 1))
      bad=0 gone=0
      whole_backup=0
      for b in "$d"/state/morvidt/backups/card-*.txt; do
        [ -e "$b" ] || continue
        if cmp -s "$b" "$ref/$card-backup.txt"; then whole_backup=1; else bad=1; fi
      done
      if ! cmp -s "$d/card.img" "$ref/$card.img" && [ $whole_backup = 0 ]; then gone=1; fi
      if ! cmp -s "$d/morvidt.txt" "$ref/old-morvidt.txt" && ! cmp -s "$d/morvidt.txt" "$ref/new-morvidt.txt"; then bad=1; fi

      # The next run, unkilled, on the same card and files.
      (cd "$d" && env "${env[@]}" "$cli" issue --count 1 card.txt </dev/null >/dev/null 2>&1) || true
      log=$d/state/morvidt/issue.log
      if [ -e "$log" ]; then
        # Every line whole, but for one the kill cut short, which stays as it is: a line
        # glued onto a cut one holds a time stamp after its start, or more fields.
        python3 - "$log" <<'PY' || bad=1
import re, sys
stamp = re.compile(rb"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d [+-]\d{4}")
data = open(sys.argv[1], "rb").read()
ok = data.endswith(b"\n")
for line in data.split(b"\n")[:-1]:
    if any(m.start() > 0 for m in stamp.finditer(line)) or line.count(b"\t") > 4:
        ok = False
sys.exit(0 if ok else 1)
PY
      fi
      behind=$(find "$d" -regextype posix-extended -regex '.*\.[A-Za-z0-9]{6}$' -type f | wc -l)

      lost=$((lost + gone)); garbled=$((garbled + bad)); left=$((left + behind))
      kind_lost[$k]=$(( ${kind_lost[$k]:-0} + gone ))
      kind_garbled[$k]=$(( ${kind_garbled[$k]:-0} + bad ))
      kind_left[$k]=$(( ${kind_left[$k]:-0} + behind ))
      rm -rf "$d"
    done
  done

  # Two programs at once on one card.
  d=$work/t$t-two
  mkdir -p "$d/a" "$d/b"
  cp "$ref/digits.img" "$d/card.img"
  cp "$ref/card.txt" "$d/a/"; cp "$ref/card.txt" "$d/b/"
  for side in a b; do
    (
      set +e
      cd "$d/$side"
      MORVIDT_COM1="sim:reader:$d/card.img" XDG_STATE_HOME="$d/$side/state" \
        "$cli" write --no-backup card.txt </dev/null >/dev/null 2>&1
      echo $? >"$d/$side/status"
    ) &
  done
  wait
  [ "$(cat "$d/a/status")" = 0 ] && [ "$(cat "$d/b/status")" = 0 ] && both=$((both + 1))
  rm -rf "$d"
  printf '\rtrial %d of %d' "$t" "$trials" >&2
done
printf '\n' >&2

printf '%-14s %6s %6s %8s %12s\n' kind runs lost garbled "left behind"
for k in write-digits write-blank issue-digits issue-blank; do
  printf '%-14s %6d %6d %8d %12d\n' "$k" "${kind_runs[$k]}" "${kind_lost[$k]}" "${kind_garbled[$k]}" "${kind_left[$k]}"
done
printf '%-14s %6d %6d %8d %12d\n' total "$runs" "$lost" "$garbled" "$left"
printf 'two writes at once on one card: both succeeded in %d of %d\n' "$both" "$trials"
[ $((lost + garbled + left + both)) = 0 ]
