#!/usr/bin/env bash
# campaign-cards.sh [TRIALS] [SECONDS] [JOBS]: kills the card commands at random moments
# and at every file-changing call, and counts what they left, to show that no card,
# backup, morvidt.txt or log line is ever lost or garbled and that nothing is left
# behind.
#
# Each run has a directory of its own with a simulated reader's card (a card of digits,
# or a blank one: every byte zero) and starts one of
#   write          write card.txt, keeping a backup in the state directory
#   issue          issue --count 1 card.txt, keeping a backup and a line in issue.log
# and kills it with SIGKILL
#   random         TRIALS times at a random moment within SECONDS (default 3, about the
#                  length of a write on the simulated reader at the wire's speed)
#   at a call      once at each rename, renameat2, link, fsync, fdatasync, ftruncate and
#                  mkdir it makes (strace's fault injection; left out without strace)
# Then it looks:
#   lost          the card is no longer the old one, and no whole backup holds it
#   garbled       a backup that is not the old card exactly, a morvidt.txt that is
#                 neither the old one nor the new one, a log line that is not a whole
#                 line (a last line cut short is allowed; a line glued onto it is not)
#   left behind   temporary files (NAME.XXXXXX) still there after the next run, which
#                 is started unkilled as the next person at the counter would
# and, TRIALS times, two programs at once on the same card:
#   both          two writes at once that both took the reader (one must be refused
#                 with 44, as on a real port: the reader is held by one program at a
#                 time); where both take it, they write over each other's card
#
# JOBS runs at once (default: the number of cores). Prints a line per kind of run and
# the totals; exits 0 only when every count is 0. Needs the normal build
# (scripts/build.sh build normal morvidt-cli); MORVIDT_CLI names another binary.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
trials=${1:-20}
seconds=${2:-3}
jobs=${3:-$(nproc)}
cli=${MORVIDT_CLI:-$root/build/tools/cli/morvidt-cli}
[ -x "$cli" ] || { echo "campaign-cards.sh: $cli is not built (scripts/build.sh build normal morvidt-cli)" >&2; exit 2; }
calls=rename,renameat2,link,fsync,fdatasync,ftruncate,mkdir
strace=$(command -v strace || true)
[ -n "$strace" ] || echo "campaign-cards.sh: no strace: only random moments" >&2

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
  cp blank.img digits.img
  MORVIDT_COM1=sim:reader:$ref/digits.img XDG_STATE_HOME=$ref/state "$cli" write --no-backup old.txt >/dev/null 2>&1
  cp morvidt.txt old-morvidt.txt
  # A program that cannot keep a blank card's backup has no reference for it: every
  # backup of a blank card it makes then counts as garbled.
  for kind in digits blank; do
    cp $kind.img scratch.img
    MORVIDT_COM1=sim:reader:$ref/scratch.img XDG_STATE_HOME=$ref/state "$cli" write --backup $kind-backup.txt card.txt \
      >/dev/null 2>&1 || echo "campaign-cards.sh: no backup of a $kind card: $cli cannot keep one" >&2
  done
  cp morvidt.txt new-morvidt.txt
)

# Whether the log holds only whole lines, a cut one aside: a line glued onto a cut one
# holds a time stamp after its start, or more fields.
log_whole() {
  python3 - "$1" <<'PY'
import re, sys
stamp = re.compile(rb"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d [+-]\d{4}")
data = open(sys.argv[1], "rb").read()
ok = data.endswith(b"\n")
for line in data.split(b"\n")[:-1]:
    if any(m.start() > 0 for m in stamp.finditer(line)) or line.count(b"\t") > 4:
        ok = False
sys.exit(0 if ok else 1)
PY
}

# run ID COMMAND CARD MODE ARG: one run killed at a random moment (MODE random, ARG
# milliseconds) or at a call (MODE call, ARG NAME:N); appends "KIND MODE lost garbled
# behind" to the results.
run() {
  local id=$1 command=$2 card=$3 mode=$4 arg=$5
  local d=$work/$id
  mkdir -p "$d"
  cp "$ref/$card.img" "$d/card.img"
  cp "$ref/card.txt" "$d/card.txt"
  cp "$ref/old-morvidt.txt" "$d/morvidt.txt"
  local env=(MORVIDT_COM1="sim:reader:$d/card.img" XDG_STATE_HOME="$d/state" LC_ALL=C.UTF-8)
  local args=(write card.txt)
  [ "$command" = issue ] && args=(issue --count 1 card.txt)
  if [ "$mode" = random ]; then
    (cd "$d" && exec env "${env[@]}" "$cli" "${args[@]}" </dev/null >/dev/null 2>&1) &
    local pid=$!
    sleep "$(printf '%d.%03d' $((arg / 1000)) $((arg % 1000)))"
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  else
    local name=${arg%:*} n=${arg#*:}
    (cd "$d" && env "${env[@]}" "$strace" -f -qq -o /dev/null -e trace="$name" \
      -e inject="$name:signal=KILL:when=$n" "$cli" "${args[@]}" </dev/null >/dev/null 2>&1) 2>/dev/null || true
  fi

  local bad=0 gone=0 whole_backup=0 b
  for b in "$d"/state/morvidt/backups/card-*.txt; do
    [ -e "$b" ] || continue
    if cmp -s "$b" "$ref/$card-backup.txt"; then whole_backup=1; else bad=1; fi
  done
  if ! cmp -s "$d/card.img" "$ref/$card.img" && [ $whole_backup = 0 ]; then gone=1; fi
  if ! cmp -s "$d/morvidt.txt" "$ref/old-morvidt.txt" && ! cmp -s "$d/morvidt.txt" "$ref/new-morvidt.txt"; then bad=1; fi
  # The next run, unkilled, on the same card and files.
  (cd "$d" && env "${env[@]}" "$cli" issue --count 1 card.txt </dev/null >/dev/null 2>&1) || true
  if [ -e "$d/state/morvidt/issue.log" ] && ! log_whole "$d/state/morvidt/issue.log"; then bad=1; fi
  local behind
  behind=$(find "$d" -regextype posix-extended -regex '.*\.[A-Za-z0-9]{6}$' -type f | wc -l)
  echo "$command-$card $mode $gone $bad $behind" >>"$work/results"
  rm -rf "$d"
}

# two ID: two writes at once on one card; appends "two both" to the results.
two() {
  local d=$work/$1 side
  mkdir -p "$d/a" "$d/b"
  cp "$ref/digits.img" "$d/card.img"
  for side in a b; do
    cp "$ref/card.txt" "$d/$side/"
    (
      set +e
      # The second one starts at a random moment of the first one's run.
      [ $side = a ] || sleep "0.$(printf '%03d' $((RANDOM % 1000)))"
      cd "$d/$side"
      MORVIDT_COM1="sim:reader:$d/card.img" XDG_STATE_HOME="$d/$side/state" \
        "$cli" write --no-backup card.txt </dev/null >/dev/null 2>&1
      echo $? >"$d/$side/status"
    ) &
  done
  wait
  local both=0
  [ "$(cat "$d/a/status")" != 44 ] && [ "$(cat "$d/b/status")" != 44 ] && both=1
  echo "two both $both" >>"$work/results"
  rm -rf "$d"
}

# The runs, JOBS at a time.
started=0
start() {
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  started=$((started + 1))
  printf '\rrun %d' "$started" >&2
  "$@" &
}

# Calls of each name one unkilled run of each kind makes: every one is a crash point.
count_calls() {
  local command=$1 card=$2 d=$work/count-$1-$2
  mkdir -p "$d"
  cp "$ref/$card.img" "$d/card.img"; cp "$ref/card.txt" "$d/"; cp "$ref/old-morvidt.txt" "$d/morvidt.txt"
  local args=(write card.txt)
  [ "$command" = issue ] && args=(issue --count 1 card.txt)
  (cd "$d" && MORVIDT_COM1="sim:reader:$d/card.img" XDG_STATE_HOME="$d/state" \
    "$strace" -f -qq -o "$d/trace" -e trace="$calls" "$cli" "${args[@]}" </dev/null >/dev/null 2>&1) || true
  sed -E 's/^[0-9]+ +//; s/\(.*//' "$d/trace" | sort | uniq -c
  rm -rf "$d"
}

for command in write issue; do
  for card in digits blank; do
    for t in $(seq 1 "$trials"); do
      start run "r$t-$command-$card" "$command" "$card" random $(( (RANDOM * 32768 + RANDOM) % (seconds * 1000) ))
    done
    [ -n "$strace" ] || continue
    while read -r count name; do
      for n in $(seq 1 "$count"); do start run "c$n-$name-$command-$card" "$command" "$card" call "$name:$n"; done
    done < <(count_calls "$command" "$card")
  done
done
for t in $(seq 1 "$trials"); do start two "two$t"; done
wait
printf '\n' >&2

printf '%-22s %6s %6s %8s %12s\n' kind runs lost garbled "left behind"
awk '$1 != "two" { k = $1 " " $2; runs[k]++; lost[k] += $3; garbled[k] += $4; left[k] += $5 }
  END { for (k in runs) printf "%-22s %6d %6d %8d %12d\n", k, runs[k], lost[k], garbled[k], left[k] }' \
  "$work/results" | sort
awk '$1 != "two" { R++; L += $3; G += $4; B += $5 } $1 == "two" { T++; both += $3 }
  END {
    printf "%-22s %6d %6d %8d %12d\n", "total", R, L, G, B
    printf "two writes at once on one card: both took the reader in %d of %d\n", both, T
    exit (L + G + B + both) > 0
  }' "$work/results"
