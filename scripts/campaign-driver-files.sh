#!/usr/bin/env bash
# campaign-driver-files.sh [-n TRIALS] [-j LANES] [-b BUILD] [--full]
#
# A long campaign against the files a register driver appends to and writes: each
# trial starts morvidt-plu on the simulated register of examples/ and kills it
# (SIGKILL) at a random moment of its run; with --full (root only) the files lie on a
# small tmpfs that is filled up to a random few bytes before the run, and the run is
# not killed. After each trial a second run with room and without a kill must succeed,
# and the files are checked. Every lane keeps one directory for all its trials, as a
# site does, so whatever a trial leaves meets the next one.
#
# Counted, over all trials:
#   blocked     the run after the trial did not end with 0
#   garbled     a line of ECRTBUF.TXT or of an archive file that is no whole line
#               (a cut line, two lines glued, a banner inside a line), other than a
#               cut last line left by the very trial before the check
#   lost        after the second run: its device line, its report or its archive copy
#               is not there whole
#   left behind files in the directory that no run of the driver should leave
#               (ECRTBUF.TXT.uciete, where cut lines go aside, is counted apart)
# One trial in four starts with a cut last line in ECRTBUF.TXT (what a crash at a page's
# end, or an older driver on a full disk, leaves); the runs must get past it.
#   said ok     a trial run on a full disk that ended with 0 although a file of it
#               could not be written
#
# Example: bash scripts/campaign-driver-files.sh -n 200 -j 4 && sudo bash $0 --full -n 100
set -euo pipefail

trials=100 lanes=4 build=build full=0
while [ $# -gt 0 ]; do
  case "$1" in
    -n) trials=$2; shift 2 ;;
    -j) lanes=$2; shift 2 ;;
    -b) build=$2; shift 2 ;;
    --full) full=1; shift ;;
    *) echo "usage: $0 [-n TRIALS] [-j LANES] [-b BUILD] [--full]" >&2; exit 64 ;;
  esac
done
root=$(cd "$(dirname "$0")/.." && pwd)
case "$build" in /*) ;; *) build=$root/$build ;; esac
plu=$build/tools/drivers/plu/morvidt-plu
[ -x "$plu" ] || { echo "campaign: no $plu (bash scripts/build.sh build normal morvidt-plu)" >&2; exit 69; }
if [ "$full" = 1 ] && [ "$(id -u)" -ne 0 ]; then
  echo "campaign: --full mounts a tmpfs and needs root" >&2
  exit 69
fi
work=$(mktemp -d /tmp/morvidt-campaign-XXXXXX)
trap 'rm -rf "$work"' EXIT

# Checks the lane's directory; prints "garbled lost left" counts. $1: the directory,
# $2: 1 when the second run just ended with 0 (its copies must be there).
check() {
  python3 - "$1" "$2" <<'EOF'
import os, re, sys
d, after_ok = sys.argv[1], sys.argv[2] == "1"
garbled = lost = left = 0
device = b"$ZUM04511873\t07\t22\tWilga\t1000\tI\t03\tWilga 1000 PLU I gen. ver. 03"
other = b"$ABC12345678\txx\t28\tSikora\t5\tI\t01\tSikora 5 PLU I gen. ver. 01"

def lines(path):
    data = open(path, "rb").read()
    parts = data.split(b"\r\n")
    return parts[:-1], parts[-1]  # whole lines, and what follows the last line end

buf = os.path.join(d, "ECRTBUF.TXT")
if os.path.exists(buf):
    whole, rest = lines(buf)
    garbled += sum(1 for l in whole if l not in (device, other) and not l.startswith(b";"))
    garbled += rest != b""
    if after_ok and device not in whole:
        lost += 1
banner = re.compile(rb"^;\*\*\* \d{4}\.\d\d\.\d\d \d\d:\d\d morvidt-plu \*\*\* $")
arch = os.path.join(d, "$$$")
sources = {"IN": "WE.TXT", "OUT": "WY.TXT", "RAP": "RAPORT.TXT", "KON": "KONFIG.TXT"}
for ext, src in sources.items():
    path = os.path.join(arch, "WE." + ext)
    if not os.path.exists(path):
        lost += after_ok
        continue
    whole, rest = lines(path)
    garbled += rest != b""
    garbled += sum(1 for l in whole if b";***" in l and not banner.match(l))
    if after_ok:
        # The last copy is the second run's, line for line.
        starts = [i for i, l in enumerate(whole) if banner.match(l)]
        want, _ = lines(os.path.join(d, src))
        if not starts or whole[starts[-1] + 1:] != want:
            lost += 1
if after_ok:
    rap = open(os.path.join(d, "RAPORT.TXT"), "rb").read()
    lost += b"\r\n#0\t; program zakonczony bezblednie\r\n" not in rap
known = {"WE.TXT", "WY.TXT", "RAPORT.TXT", "KONFIG.TXT", "KOMENT.TXT", "ECRTBUF.TXT", "ECRTBUF.TXT.uciete",
         "$$$", ".filler", "stderr.log"}
left += sum(1 for f in os.listdir(d) if f not in known)
left += sum(1 for f in os.listdir(arch) if f not in {"WE." + e for e in sources})
print(garbled, lost, left, int(os.path.exists(os.path.join(d, "ECRTBUF.TXT.uciete"))))
EOF
}

# One lane: its trials in its own directory; prints one line of counts per trial.
lane() {
  local n=$1 dir=$work/lane$2
  mkdir -p "$dir"
  if [ "$full" = 1 ]; then
    mount -t tmpfs -o size=8m tmpfs "$dir"
  fi
  cp "$root"/examples/drivers/KONFIG.TXT "$root"/examples/drivers/KOMENT.TXT "$root"/examples/drivers/WE.TXT "$dir"/
  mkdir -p "$dir/\$\$\$"
  local kasa=$root/examples/kasa.txt
  for ((t = 0; t < n; t++)); do
    # A buffer file that knows another register, so that every run appends its own, and
    # that ends a few bytes before the end of a page, so that on a full disk the line
    # appended fits in part.
    {
      printf '%s\r\n' $'$ABC12345678\txx\t28\tSikora\t5\tI\t01\tSikora 5 PLU I gen. ver. 01'
      local pad=$((4096 - 66 - RANDOM % 100))
      while [ "$pad" -gt 200 ]; do printf ';%0197d\r\n' 0; pad=$((pad - 200)); done
      printf ';%0*d\r\n' $((pad - 3)) 0
      # One trial in four meets a cut last line, as a crash at a page's end or an older
      # driver on a full disk leaves one.
      [ $((RANDOM % 4)) = 0 ] && printf '%s' $'$ZUM04511873\t07\t22\tWilga\t1000\tI\t03\tW'
    } > "$dir/ECRTBUF.TXT"
    local said=0
    if [ "$full" = 1 ]; then
      rm -f "$dir/.filler"
      # All the room but 0 to 3 pages and a few bytes of the last.
      dd if=/dev/zero of="$dir/.filler" bs=4k 2>/dev/null || true
      truncate -s -$(((RANDOM % 4) * 4096 + RANDOM % 64)) "$dir/.filler" 2>/dev/null || true
      (cd "$dir" && MORVIDT_COM1=sim:register:$kasa "$plu" WE.TXT WY.TXT > /dev/null 2> stderr.log) && s=0 || s=$?
      # A run that ends with 0 must have written everything whole.
      [ "$s" = 0 ] && [ "$(check "$dir" 1 | cut -d' ' -f2)" != 0 ] && said=1
      rm -f "$dir/.filler"
    else
      (cd "$dir" && exec env MORVIDT_COM1=sim:register:$kasa "$plu" WE.TXT WY.TXT > /dev/null 2>&1) &
      local pid=$!
      sleep "0.$(printf '%03d' $((RANDOM % 1000)))"
      kill -KILL "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
    read -r g1 _ l1 u1 < <(check "$dir" 0)
    (cd "$dir" && MORVIDT_COM1=sim:register:$kasa "$plu" WE.TXT WY.TXT > /dev/null 2> stderr.log) && s=0 || s=$?
    local blocked=0
    [ "$s" = 0 ] || blocked=1
    read -r g2 lost l2 u2 < <(check "$dir" $((1 - blocked)))
    echo "$blocked $g2 $lost $l2 $said $u2 $g1"
    # Each fault counts once: an archive found garbled starts again, and so does the
    # file of cut lines; on the small file system the archive starts again now and then.
    if [ "$g2" != 0 ] || { [ "$full" = 1 ] && [ $((t % 40)) = 39 ]; }; then rm -f "$dir/\$\$\$"/*; fi
    rm -f "$dir/ECRTBUF.TXT.uciete"
  done
  [ "$full" = 1 ] && umount "$dir"
  return 0
}

per=$(((trials + lanes - 1) / lanes))
if [ "$full" = 1 ]; then
  # The mounts stay in a namespace of the campaign's own.
  exec_lanes() { for ((i = 0; i < lanes; i++)); do lane "$per" "$i" > "$work/out$i" & done; wait; }
  export -f lane check exec_lanes
  export work full root plu lanes per
  unshare -m --propagation private bash -c exec_lanes
else
  for ((i = 0; i < lanes; i++)); do lane "$per" "$i" > "$work/out$i" & done
  wait
fi
cat "$work"/out* | awk -v mode="$([ "$full" = 1 ] && echo 'full disk' || echo 'kills')" '
  { n++; blocked += $1; garbled += $2; lost += $3; left += $4; said += $5; aside += $6; cut += ($7 > 0) }
  END {
    printf "campaign (%s): %d trials\n", mode, n
    printf "  blocked      %d   (the run after the trial did not end with 0)\n", blocked
    printf "  garbled      %d   (lines no whole line after that run)\n", garbled
    printf "  lost         %d   (the run after the trial: device, report or archive copy missing)\n", lost
    printf "  left behind  %d   (stray files)\n", left
    if (mode == "full disk") printf "  said ok      %d   (a full-disk run that ended with 0 with a file not whole)\n", said
    printf "  trials that left a cut last line for the next run: %d; runs that set one aside: %d\n", cut, aside
  }'
