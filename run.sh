#!/usr/bin/env bash
# Builds morvidt and starts the card editor; without a display it reads the card with
# the command-line tool and prints it instead.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
bash "$root/scripts/deps.sh"
bash "$root/scripts/build.sh" "$root/build" normal morvidt morvidt-cli >/dev/null

# Without MORVIDT_COM1 the editor's port 1 is a simulated reader whose card lives in
# var/card.img, so that a card written survives to the next run.
mkdir -p "$root/var"
if [ -z "${MORVIDT_COM1:-}" ]; then
  export MORVIDT_COM1="sim:reader:$root/var/card.img"
  echo "morvidt: port 1 is a simulated card reader (card in var/card.img)." >&2
  echo "morvidt: for a real reader set MORVIDT_COM1=/dev/ttyUSB0 (or the reader's device) before ./run.sh." >&2
fi
# morvidt.txt, the copy of the last card written, is kept in var/.
cd "$root/var"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "morvidt: no display, so no window: the card as morvidt-cli read prints it." >&2
  echo "morvidt: build/tools/cli/morvidt-cli --help tells how to read, write and check cards." >&2
  exec "$root/build/tools/cli/morvidt-cli" read
fi
exec "$root/build/app/morvidt" "$@"
