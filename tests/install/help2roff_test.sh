#!/usr/bin/env bash
# help2roff_test.sh HELP2ROFF: the manual page made from a help text with every part
# of the help layout reads as the help does: each list item's text joined under its
# tag, continuation lines at the list's column kept in their item, examples kept line
# by line, the "or:" and aligned command lines in the synopsis.
set -uo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/help" <<'HELP'
Usage: prog read [--port N]
       prog write [FILE]
  or:  prog issue

Does things with a card,
in two lines.

INPUT    the first item, whose text
         goes on here
OUTPUT   an item with an example:
           $NUMBER NAME
         and text after it
  --port N            the port
  --a-very-long-option-name
                      its text below
The exit status:
  0        success
  129, 130, 143  stopped by a signal: the text
           goes on at the list's column
  235, 236 verification failed
  237      differ
HELP
python3 "$1" prog 1.0 "do things" <"$work/help" >"$work/prog.1" || exit 1
LC_ALL=C.UTF-8 MANWIDTH=200 man --warnings -l "$work/prog.1" 2>"$work/warnings" | sed 's/ \+/ /g; s/^ //' >"$work/page"
failures=0
if [ -s "$work/warnings" ]; then
  echo "FAIL: warnings: $(cat "$work/warnings")" >&2
  failures=1
fi
while IFS= read -r expected; do
  grep -qxF -- "$expected" "$work/page" || { echo "FAIL: no line '$expected'" >&2; failures=1; }
done <<'LINES'
prog read [--port N]
prog write [FILE]
prog issue
Does things with a card, in two lines.
INPUT the first item, whose text goes on here
OUTPUT an item with an example:
$NUMBER NAME
and text after it
--port N the port
--a-very-long-option-name
its text below
The exit status:
0 success
129, 130, 143
stopped by a signal: the text goes on at the list's column
235, 236 verification failed
237 differ
LINES
[ "$failures" -eq 0 ] || { cat "$work/page" >&2; exit 1; }
echo "help2roff: the page reads as the help"
