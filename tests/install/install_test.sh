#!/usr/bin/env bash
# install_test.sh BUILD SOURCE CC VERSION PROGRAM...: installs the build into a
# temporary prefix and checks what a user or a developer gets from there. Every
# failed check is reported; the status is 1 if any failed.
set -uo pipefail
build=$1 source=$2 cc=$3 version=$4
shift 4
declared=("$@")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  cat "$work/install.log" >&2
  echo "FAIL: cmake --install" >&2
  exit 1
fi

# Every program declared to the build is installed; every program installed answers
# --help from an unrelated directory, writes nothing there, and has a manual page.
for p in "${declared[@]}"; do
  [ -x "$prefix/bin/$p" ] || fail "$p is not installed in bin/"
done
mkdir "$work/elsewhere"
for exe in "$prefix"/bin/*; do
  p=$(basename "$exe")
  if ! (cd "$work/elsewhere" && env -i PATH=/usr/bin:/bin HOME="$work/elsewhere" \
        "$exe" --help >"$work/help.out" 2>"$work/help.err"); then
    fail "$p --help: exit status $?: $(cat "$work/help.err")"
  elif ! head -n 1 "$work/help.out" | grep -q "^Usage: $p"; then
    fail "$p --help does not begin with 'Usage: $p'"
  fi
  if [ -n "$(ls -A "$work/elsewhere")" ]; then
    fail "$p --help left files in the working directory: $(ls -A "$work/elsewhere")"
    rm -rf "${work:?}/elsewhere/"* "${work:?}/elsewhere/".[!.]* 2>/dev/null
  fi
  page=$prefix/share/man/man1/$p.1.gz
  if [ ! -f "$page" ]; then
    fail "$p has no manual page"
  elif ! gzip -dc "$page" | grep -q "^\\.TH \"\\?${p^^}"; then
    fail "$p's manual page has no title line"
  elif ! LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" >"$work/page" 2>"$work/warnings" ||
    [ -s "$work/warnings" ]; then
    fail "$p's manual page does not format cleanly: $(head -n 3 "$work/warnings")"
  elif ! grep -qx "SYNOPSIS" "$work/page" || ! grep -qx "SEE ALSO" "$work/page"; then
    fail "$p's manual page lacks SYNOPSIS or SEE ALSO"
  fi
  # A run path may only be relative to the program; never the build tree.
  runpath=$(readelf -d "$exe" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p')
  case "$runpath" in
    "" | '$ORIGIN/'*) ;;
    *) fail "$p has the run path $runpath" ;;
  esac
done

# The user guide and the examples are in the documentation directory.
for f in README.md examples/kasa.txt; do
  [ -s "$prefix/share/doc/morvidt/$f" ] || fail "share/doc/morvidt/$f is not installed"
done

# The installed window program without a display, and with one named that does not
# answer: status 69 and a message that names morvidt-cli, not Qt's abort.
for display in "" "DISPLAY=:97"; do
  (cd "$work/elsewhere" && env -i PATH=/usr/bin:/bin HOME="$work/elsewhere" $display \
     "$prefix/bin/morvidt" >"$work/nodisplay.out" 2>"$work/nodisplay.err")
  status=$?
  if [ "$status" != 69 ]; then
    fail "morvidt without a display (${display:-nothing set}): exit status $status, not 69: $(cat "$work/nodisplay.err")"
  elif ! grep -q "morvidt-cli reads and writes cards without one" "$work/nodisplay.err"; then
    fail "morvidt without a display does not point to morvidt-cli: $(cat "$work/nodisplay.err")"
  fi
done

# No installed text file names the build or the source tree.
if leaks=$(grep -rIl -e "$build" -e "$source" "$prefix"); then
  fail "files naming the build or source tree: $leaks"
fi

# The library: versioned soname, links to it, and exactly the header's functions.
lib=$(find "$prefix" -name "libmorvidt.so.$version" -type f)
if [ -z "$lib" ]; then
  fail "libmorvidt.so.$version is not installed"
else
  libdir=$(dirname "$lib")
  soname=$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [ "$soname" = libmorvidt.so.0 ] || fail "the library's soname is '$soname'"
  [ "$(readlink "$libdir/libmorvidt.so.0")" = "libmorvidt.so.$version" ] ||
    fail "libmorvidt.so.0 does not link to libmorvidt.so.$version"
  [ "$(readlink "$libdir/libmorvidt.so")" = libmorvidt.so.0 ] ||
    fail "libmorvidt.so does not link to libmorvidt.so.0"
  header=$prefix/include/morvidt.h
  sed -n 's/^MORVIDT_API .*[^A-Za-z0-9_]\([A-Za-z_][A-Za-z0-9_]*\)(.*/\1/p' "$header" | sort >"$work/declared"
  nm -D --defined-only "$lib" | awk '$2 == "T" { print $3 }' | sort >"$work/exported"
  [ -s "$work/declared" ] || fail "no functions found in the installed morvidt.h"
  diff -u "$work/declared" "$work/exported" >"$work/exports.diff" ||
    fail "exports of the installed library differ from morvidt.h: $(cat "$work/exports.diff")"
fi

# pkg-config finds the prefix's morvidt.pc; a C program built with what it says
# calls the library.
export PKG_CONFIG_PATH=$(dirname "$(find "$prefix" -name morvidt.pc | head -n 1)")
if ! flags=$(pkg-config --cflags --libs morvidt); then
  fail "pkg-config --cflags --libs morvidt"
else
  [ "$(pkg-config --modversion morvidt)" = "$version" ] || fail "pkg-config gives a version other than $version"
  cat >"$work/digit.c" <<'C'
#include <morvidt.h>
#include <stdio.h>

int main(void) {
  uint8_t digit = 0;
  if (!ZnakJestCyfra('7', &digit) || digit != 7) return 1;
  if (ZnakJestCyfra('x', &digit)) return 2;
  puts("ZnakJestCyfra works");
  return 0;
}
C
  # shellcheck disable=SC2086  # the flags are words by design
  if ! "$cc" -std=c11 -Wall -Wextra -Werror -pedantic "$work/digit.c" -o "$work/digit" $flags 2>"$work/cc.err"; then
    fail "compiling and linking against the installed library: $(cat "$work/cc.err")"
  elif ! LD_LIBRARY_PATH=$(pkg-config --variable=libdir morvidt) "$work/digit" >/dev/null; then
    fail "the program built with pkg-config's flags fails (status $?)"
  fi
fi

# The editor's menu entry: valid, starting an installed program, with its icon.
desktop=$prefix/share/applications/morvidt.desktop
if [ ! -f "$desktop" ]; then
  fail "morvidt.desktop is not installed"
else
  desktop-file-validate "$desktop" >"$work/validate.out" 2>&1 || fail "desktop-file-validate: $(cat "$work/validate.out")"
  exec_program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
  [ -x "$prefix/bin/$exec_program" ] || fail "the menu entry starts '$exec_program', which is not installed"
  icon=$(sed -n 's/^Icon=//p' "$desktop")
  [ -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "the icon $icon.svg is not installed"
fi

[ -f "$prefix/lib/udev/rules.d/60-morvidt-cpu-latency.rules" ] || fail "the udev rule is not installed"
[ -f "$prefix/etc/security/limits.d/10-morvidt.conf" ] || fail "the limits rule is not installed"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "installed tree checked: ${#declared[@]} programs"
