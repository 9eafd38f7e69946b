#!/bin/sh
# manpage.sh PROGRAM VERSION SUMMARY OUTPUT: the program's manual page, made by
# help2man from its --help and compressed as Debian keeps manual pages.
set -eu
program=$1 version=$2 summary=$3 out=$4
name=$(basename "$program")
mkdir -p "$(dirname "$out")"
# Our usage texts put further command lines under the first, aligned with the
# program's name; help2man takes those for the synopsis only when they start with
# "or:", so a wrapper of the same name rewrites them before help2man reads them.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cat >"$tmp/$name" <<WRAP
#!/bin/sh
"$program" "\$@" >"$tmp/help" || exit \$?
sed -E 's/^       ($name( |\$))/  or:  \\1/' "$tmp/help"
WRAP
chmod +x "$tmp/$name"
# help2man dates the page from SOURCE_DATE_EPOCH when that is set.
help2man --no-info --section=1 --source=morvidt --version-string="$version" \
  --name="$summary" "$tmp/$name" >"$tmp/page"
gzip -9n <"$tmp/page" >"$out.tmp"
mv "$out.tmp" "$out"
