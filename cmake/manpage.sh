#!/bin/sh
# manpage.sh PROGRAM VERSION SUMMARY OUTPUT [SECTIONS...]: the program's manual page,
# made by help2roff.py from its --help and the roff sections of the SECTIONS files
# (what --help does not say: files, environment, examples, see also), compressed as
# Debian keeps manual pages.
set -eu
program=$1 version=$2 summary=$3 out=$4
shift 4
name=$(basename "$program")
here=$(dirname "$0")
mkdir -p "$(dirname "$out")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$program" --help >"$tmp/help"
# help2roff.py dates the page from SOURCE_DATE_EPOCH when that is set.
python3 "$here/help2roff.py" "$name" "$version" "$summary" "$@" <"$tmp/help" >"$tmp/page"
gzip -9n <"$tmp/page" >"$out.tmp"
mv "$out.tmp" "$out"
