#!/usr/bin/env bash
# Builds morvidt and starts the card editor; without a display it reads the card with
# the command-line tool and prints it instead.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$root/build"

# The packages are checked again only when the list or the installed packages changed
# since the last check that passed.
stamp="$root/build/.packages-checked"
if [ ! -f "$stamp" ] || [ "$root/scripts/deps.sh" -nt "$stamp" ] || [ /var/lib/dpkg/status -nt "$stamp" ]; then
  bash "$root/scripts/deps.sh"
  touch "$stamp"
fi

# The build's output goes to a log; a terminal sees one line of its progress, and a
# failed build shows the end of the log.
log="$root/build/run-build.log"
progress() {
  local line
  : >"$log"
  while IFS= read -r line; do
    printf '%s\n' "$line" >>"$log"
    if [ -t 2 ] && [[ $line =~ ^\[([0-9]+)/([0-9]+)\]\ (.*) ]]; then
      printf '\r\033[Kmorvidt: building %s/%s %.60s' "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}" "${BASH_REMATCH[3]}" >&2
    fi
  done
  if [ -t 2 ]; then printf '\r\033[K' >&2; fi
}
echo "morvidt: building (the first build takes minutes; log in $log)" >&2
if ! bash "$root/scripts/build.sh" "$root/build" normal morvidt morvidt-cli 2>&1 | progress; then
  echo "morvidt: the build failed; the end of its log ($log):" >&2
  tail -n 30 "$log" >&2
  exit 1
fi

# Without MORVIDT_COM1 the editor's port 1 is a simulated reader whose card lives in
# var/card.img, so that a card written survives to the next run.
mkdir -p "$root/var"
# A port 1 that the user's or the administrator's port map names is theirs.
named_in_map() {
  local f
  for f in "${XDG_CONFIG_HOME:-$HOME/.config}/morvidt/porty.conf" "${MORVIDT_SYSCONFDIR:-/etc/morvidt}/porty.conf"; do
    [ -r "$f" ] && grep -qiE '^[[:space:]]*com1[[:space:]]*=' "$f" && return 0
  done
  return 1
}
if [ -z "${MORVIDT_COM1:-}" ] && ! named_in_map; then
  export MORVIDT_COM1="sim:reader:$root/var/card.img"
  echo "morvidt: port 1 is a simulated card reader (card in var/card.img)." >&2
  echo "morvidt: for a real reader: build/tools/cli/morvidt-cli ports set 1 /dev/ttyUSB0 (or the reader's device)," >&2
  echo "morvidt: or MORVIDT_COM1=/dev/ttyUSB0 ./run.sh for this run only." >&2
  # A card the simulated reader makes anew holds zero bytes, which no card file can
  # carry: the first card is written once with network 1 and sixteen zero records, in a
  # directory of its own so that var/morvidt.txt stays the last card the user wrote.
  if [ ! -e "$root/var/card.img" ]; then
    first=$(mktemp -d)
    { printf '#\r\n#\r\n#\r\n$1\r\n'; for i in $(seq 1 16); do printf '$%d\t0000000000000\r\n' "$i"; done; } >"$first/karta.txt"
    if ! said=$(cd "$first" && "$root/build/tools/cli/morvidt-cli" write --no-backup karta.txt 2>&1); then
      echo "morvidt: the first simulated card could not be written; the reader starts with a blank one:" >&2
      printf '%s\n' "$said" >&2
    fi
    rm -rf "$first"
  fi
fi
# morvidt.txt, the copy of the last card written, is kept in var/.
cd "$root/var"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "morvidt: no display, so no window: the card as morvidt-cli read prints it." >&2
  echo "morvidt: build/tools/cli/morvidt-cli --help tells how to read, write and check cards." >&2
  exec "$root/build/tools/cli/morvidt-cli" read
fi
exec "$root/build/app/morvidt" "$@"
