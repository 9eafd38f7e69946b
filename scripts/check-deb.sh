#!/usr/bin/env bash
# check-deb.sh DEB [PROGRAMS]: checks the Debian package that scripts/package.sh
# built: its control fields and dependencies, that its dependencies can be
# installed here, and that it holds every program of the build (listed in PROGRAMS,
# default morvidt-programs.txt beside DEB) with its manual page, the library, header,
# pkg-config file, udev rule, menu entry and bash completions, all under /usr, the limits
# rule in /etc/security/limits.d (a conffile), and the documentation
# under /usr/share/doc/morvidt (the user guide, the examples, copyright and
# changelog.Debian.gz). The programs are then run with --help from the unpacked
# package, and their manual pages formatted.
set -uo pipefail
deb=$1
programs_file=${2:-$(dirname "$deb")/morvidt-programs.txt}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
field() { dpkg-deb --field "$deb" "$1"; }

arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
[ "$(field Package)" = morvidt ] || fail "Package is '$(field Package)'"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)', not $arch"
[[ "$(field Version)" =~ ^[0-9]+\.[0-9]+(\.[0-9]+)?-[0-9]+$ ]] || fail "Version is '$(field Version)'"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
summary=$(field Description | head -n 1)
[[ "$summary" =~ ^[A-Za-z][A-Za-z0-9\ ,.-]+$ ]] || fail "Description's first line is '$summary'"
[ "$(field Description | wc -l)" -ge 3 ] || fail "Description has no long text"

# Dependencies: every shared library that the programs and the library load comes
# from a package named in Depends, with a lowest version (dpkg-shlibdeps' work).
dpkg-deb -x "$deb" "$work/root"
depends=$(field Depends)
dep_names=$(sed 's/, /\n/g' <<<"$depends" | sed 's/ .*//')
sed 's/, /\n/g' <<<"$depends" | grep -v ' (>= ' | grep -q . && fail "Depends without a version: $depends"
for p in libqt6widgets6 libsystemd0 libudev1 qt6-translations-l10n libmosquitto1; do
  grep -qxF "$p" <<<"$dep_names" || fail "Depends lacks $p: $depends"
done
grep -q 'dbus-session-bus' <<<"$(field Recommends)" || fail "Recommends names no D-Bus session bus"
grep -qxF morvidt <<<"$dep_names" && fail "the package depends on itself: $depends"
find "$work/root" -type f -exec sh -c 'file -b "$1" | grep -q "^ELF"' sh {} \; -print >"$work/elf"
[ -s "$work/elf" ] || fail "no programs or libraries in the package"
while read -r elf; do
  readelf -d "$elf" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'
done <"$work/elf" | sort -u >"$work/needed"
while read -r so; do
  [ -e "$work/root/usr/lib/$multiarch/$so" ] && continue  # the package's own library
  pkg=$(dpkg -S "*/$so" 2>/dev/null | head -n 1 | cut -d: -f1)
  if [ -z "$pkg" ]; then
    fail "no installed package provides $so"
  elif ! grep -qxF "$pkg" <<<"$dep_names"; then
    fail "$so comes from $pkg, which Depends lacks: $depends"
  fi
done <"$work/needed"
# apt could install the package here, dependencies and all.
if ! apt-get install --simulate --no-install-recommends "$(realpath "$deb")" >"$work/apt.out" 2>&1; then
  fail "apt-get cannot install the package: $(tail -n 5 "$work/apt.out")"
fi

# Control files: the udev rule applied on installation, the library cache rebuilt.
dpkg-deb --ctrl-tarfile "$deb" | tar -t >"$work/control.list"
for f in postinst postrm triggers shlibs md5sums conffiles; do
  grep -qx "./$f" "$work/control.list" || fail "no control file $f"
done
dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./triggers | grep -qx "activate-noawait ldconfig" ||
  fail "the package does not trigger ldconfig"
# The limits rule is the administrator's to change: a conffile, which an upgrade keeps.
limits=/etc/security/limits.d/10-morvidt.conf
dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles | grep -qx "$limits" ||
  fail "$limits is no conffile"

# Contents: everything under /usr but the limits rule, nothing under /usr/local.
dpkg-deb --contents "$deb" | awk '{ print $6 }' | sed 's/^\.//' >"$work/contents"
outside() { grep -v -e '^/usr/' -e '^/$' -e '^/etc/$' -e '^/etc/security/$' -e '^/etc/security/limits.d/$' \
  -e "^$limits\$" "$work/contents"; }
outside | grep -q . && fail "files outside /usr: $(outside | tr '\n' ' ')"
# pam_limits takes it as it stands: real-time priority 1 and nice -15 for dialout.
for rule in 'rtprio  1' 'nice    -15'; do
  grep -qx "@dialout  -  $rule" "$work/root$limits" 2>/dev/null || fail "$limits lacks '@dialout  -  $rule'"
done
grep -q '^/usr/local/' "$work/contents" && fail "files under /usr/local"
lib=/usr/lib/$multiarch
version=$(field Version)
version=${version%-*}
expect=(
  "$lib/libmorvidt.so.$version" "$lib/libmorvidt.so.0" "$lib/libmorvidt.so"
  "$lib/pkgconfig/morvidt.pc" /usr/include/morvidt.h
  /usr/lib/udev/rules.d/60-morvidt-cpu-latency.rules
  /usr/share/applications/morvidt.desktop
  /usr/share/icons/hicolor/scalable/apps/morvidt.svg
  /usr/share/doc/morvidt/README.md /usr/share/doc/morvidt/copyright
  /usr/share/doc/morvidt/changelog.Debian.gz
  /usr/share/doc/morvidt/examples/kasa.txt /usr/share/doc/morvidt/examples/mux.txt
)
if [ -f "$programs_file" ]; then
  while read -r p; do
    [ -n "$p" ] && expect+=("/usr/bin/$p")
  done <"$programs_file"
else
  fail "no list of the build's programs ($programs_file)"
fi
for p in morvidt-cli morvidt-nadzor morvidt-server morvidt-sim; do
  expect+=("/usr/share/bash-completion/completions/$p")
done
for f in "${expect[@]}"; do
  grep -qx "$f" "$work/contents" || fail "the package lacks $f"
done
for f in "$work/root/usr/share/bash-completion/completions/"*; do
  bash -n "$f" 2>"$work/err" || fail "$(basename "$f")'s bash completion: $(head -n 1 "$work/err")"
done

# Unpacked: every program answers --help and has a compressed manual page; the
# pkg-config file names /usr.
for exe in "$work/root/usr/bin/"*; do
  p=$(basename "$exe")
  (cd "$work" && LD_LIBRARY_PATH="$work/root$lib" "$exe" --help >/dev/null 2>"$work/err") ||
    fail "$p --help: $(cat "$work/err")"
  page=$work/root/usr/share/man/man1/$p.1.gz
  if gzip -t "$page" 2>/dev/null; then
    # The page formats without a warning and has the sections every page has.
    LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" >"$work/page" 2>"$work/warnings" ||
      fail "$p's manual page does not format"
    [ -s "$work/warnings" ] && fail "$p's manual page: $(head -n 3 "$work/warnings")"
    for section in NAME SYNOPSIS DESCRIPTION "SEE ALSO"; do
      grep -qx "$section" "$work/page" || fail "$p's manual page has no $section"
    done
  else
    fail "$p has no compressed manual page"
  fi
  file "$exe" | grep -q ', stripped' || fail "$p is not stripped"
done
# The user guide describes the files a user writes and reads.
doc=$work/root/usr/share/doc/morvidt
for words in "morvidt.txt" "KONFIG.TXT" "examples/kasa.txt" "examples/mux.txt" "MORVIDT_TRACE"; do
  grep -qF "$words" "$doc/README.md" 2>/dev/null || fail "the user guide does not mention $words"
done
gzip -t "$doc/changelog.Debian.gz" 2>/dev/null || fail "changelog.Debian.gz is not gzip"
zcat "$doc/changelog.Debian.gz" 2>/dev/null | head -n 1 | grep -q "^morvidt ($(field Version))" ||
  fail "changelog.Debian.gz does not start with this version, $(field Version)"
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/' "$doc/copyright" 2>/dev/null ||
  fail "the copyright file is not in the machine-readable format"
grep -qx 'prefix=/usr' "$work/root$lib/pkgconfig/morvidt.pc" || fail "morvidt.pc's prefix is not /usr"
desktop-file-validate "$work/root/usr/share/applications/morvidt.desktop" || fail "desktop-file-validate"
# The supervisor's user units are where systemd looks for a package's, and pass its own
# check, pointed at the unpacked programs (verify wants the ExecStart programs there;
# the manual pages are checked above).
if [ -x "$work/root/usr/bin/morvidt-nadzor" ]; then
  units=$work/root/usr/lib/systemd/user
  mkdir -p "$work/units" "$work/run" && chmod 700 "$work/run"
  for u in morvidt-nadzor.service morvidt-nadzor-raz.service morvidt-nadzor-raz.timer; do
    [ -f "$units/$u" ] || { fail "the package lacks /usr/lib/systemd/user/$u"; continue; }
    sed "s|/usr/bin/|$work/root/usr/bin/|" "$units/$u" >"$work/units/$u"
  done
  if command -v systemd-analyze >/dev/null; then
    (cd "$work/units" && XDG_RUNTIME_DIR=$work/run systemd-analyze --user verify --man=no ./*.service ./*.timer) \
      >"$work/verify" 2>&1 || fail "systemd-analyze verify: $(head -n 3 "$work/verify")"
    # An unknown key is only a warning to it, with status 0.
    [ -s "$work/verify" ] && fail "systemd-analyze verify warns: $(head -n 3 "$work/verify")"
  fi
fi

if [ "$failures" -gt 0 ]; then
  echo "check-deb: $failures check(s) failed" >&2
  exit 1
fi
echo "check-deb: $deb is sound ($(field Depends))"
