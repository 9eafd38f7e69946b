#!/usr/bin/env bash
# package.sh [DIR]: builds morvidt's Debian package, morvidt_VERSION-1_ARCH.deb, in
# DIR (default build-deb), and prints its path. Installs what building needs first.
# Install the package with: sudo apt install ./build-deb/morvidt_*.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build-deb}
bash "$root/scripts/deps.sh"
# The manual pages carry the date of the last commit, not of the day of the build.
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && epoch=$(git -C "$root" log -1 --format=%ct 2>/dev/null); then
  export SOURCE_DATE_EPOCH=$epoch
fi
# The compiler options are those of the normal build (scripts/build.sh), so that the
# compiler cache serves both; cpack strips the debugging information.
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVIDT_WERROR=ON \
    -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF -DMORVIDT_BENCH=OFF >/dev/null
fi
cmake --build "$dir"
rm -f "$dir"/morvidt_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
ls "$dir"/morvidt_*.deb
