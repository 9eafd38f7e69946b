#!/usr/bin/env bash
# Installs, with apt-get, every Debian package that building, running and testing
# morvidt needs, and nothing that is already there. Run as root (or with sudo).
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev pkg-config ccache
  qt6-base-dev libgl-dev qt6-translations-l10n
  libgtest-dev libgmock-dev libbenchmark-dev
  libsystemd-dev libudev-dev dbus dbus-daemon dbus-bin dbus-session-bus-common
  xvfb xauth imagemagick fonts-dejavu-core
  python3-serial ser2net socat umockdev libumockdev-dev bash-completion
  strace systemd
  libmosquitto-dev mosquitto mosquitto-clients openssl libjsoncpp-dev
  python3 man-db desktop-file-utils librsvg2-bin dpkg-dev binutils file
)

# One query for all of them: a query per package takes seconds.
declare -A installed=()
while IFS=$'\t' read -r status name; do
  [ "$status" = "install ok installed" ] && installed[$name]=1
done < <(dpkg-query -W -f='${Status}\t${Package}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "morvidt: installing ${missing[*]}" >&2
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
