#!/usr/bin/env bash
# net-calls.sh BUILD [OUT]: the system calls a network port costs, counted with
# strace -f -c over whole runs through morvidt-sim on loopback:
#   dump  morvidt-plu dumps the 300 articles of a simulated register (9600 bit/s)
#   read  morvidt-cli reads a card from the simulated reader (19200 bit/s, paced)
# For each it prints the calls of the client process (morvidt-sim is not traced), the
# characters the client received, and the calls per received character. The strace
# tables are kept in OUT (default a new temporary directory).
set -euo pipefail
build=$(cd "${1:?usage: net-calls.sh BUILD [OUT]}" && pwd)
out=${2:-$(mktemp -d)}
mkdir -p "$out"
command -v strace >/dev/null || { echo "net-calls.sh: strace is not installed" >&2; exit 2; }
source=$(cd "$(dirname "$0")/.." && pwd)
sim=$build/tools/sim/morvidt-sim
plu=$build/tools/drivers/plu/morvidt-plu
cli=$build/tools/cli/morvidt-cli

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

# Starts morvidt-sim with the given device arguments; sets url.
serve() {
  local fifo=$out/sim.url
  rm -f "$fifo"
  mkfifo "$fifo"
  "$sim" --listen 127.0.0.1:0 "$@" >"$fifo" 2>"$out/sim.err" &
  pids+=($!)
  read -r url <"$fifo"
}

# The received characters of a byte trace (MORVIDT_TRACE): its "<" lines.
received() { grep -c ' rx 0x' "$1" || true; }

report() {  # name table characters
  local calls
  calls=$(awk '$NF == "total" { print $(NF-2) }' "$2")
  awk -v n="$1" -v c="$calls" -v k="$3" \
    'BEGIN { printf "%-5s %8d calls  %6d characters received  %5.2f calls per character\n", n, c, k, c / k }'
}

# The dump: a register of 300 articles, as bench/drivers.py runs it.
work=$out/dump
mkdir -p "$work"
cp "$source/bench/kasa300.txt" "$work/kasa.txt"
printf '$7\tCOM1:9600:MUX0:1\t0\r\n' >"$work/KONFIG.TXT"
printf '#7\r\n#\r\n#\r\n' >"$work/WE.TXT"
cp "$source/examples/drivers/KOMENT.TXT" "$work/"
serve --device "register:$work/kasa.txt"
(cd "$work" && HOME=$work MORVIDT_COM1=$url strace -f -c -o "$out/dump.strace" "$plu" WE.TXT WY.TXT >/dev/null)
kill "${pids[-1]}"; wait "${pids[-1]}" 2>/dev/null || true
# The characters the register sent: counted by a second, untraced run with the byte trace.
serve --device "register:$work/kasa.txt"
rm -f "$out/dump.trace" "$out/read.trace"
(cd "$work" && HOME=$work MORVIDT_COM1=$url MORVIDT_TRACE=$out/dump.trace "$plu" WE.TXT WY.TXT >/dev/null)
kill "${pids[-1]}"; wait "${pids[-1]}" 2>/dev/null || true
report dump "$out/dump.strace" "$(received "$out/dump.trace")"

# The card read, of a card whose cells all hold '1' (a card of zero bytes is no text
# to print).
home=$out/read
mkdir -p "$home"
head -c 960 /dev/zero | tr '\0' 1 >"$home/card.img"
serve --card "$home/card.img"
HOME=$home MORVIDT_COM1=$url strace -f -c -o "$out/read.strace" "$cli" read --port 1 >/dev/null
HOME=$home MORVIDT_COM1=$url MORVIDT_TRACE=$out/read.trace "$cli" read --port 1 >/dev/null
report read "$out/read.strace" "$(received "$out/read.trace")"
echo "tables in $out"
