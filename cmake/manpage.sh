#!/bin/sh
# manpage.sh PROGRAM VERSION SUMMARY OUTPUT: the program's manual page, made by
# help2man from its --help and compressed as Debian keeps manual pages.
set -eu
program=$1 version=$2 summary=$3 out=$4
mkdir -p "$(dirname "$out")"
# help2man dates the page from SOURCE_DATE_EPOCH when that is set.
help2man --no-info --section=1 --source=morvidt --version-string="$version" \
  --name="$summary" "$program" >"$out.tmp"
gzip -9n <"$out.tmp" >"$out.tmp.gz"
rm -f "$out.tmp"
mv "$out.tmp.gz" "$out"
