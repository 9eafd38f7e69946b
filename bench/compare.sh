#!/usr/bin/env bash
# compare.sh BEFORE AFTER [ROUNDS]: two builds of the house side by side on this
# machine, for a change that must cost no speed:
#  - the wire benchmarks (bench/card paced, bench/reader, bench/register, bench/mux),
#    run interleaved, ROUNDS (default 3) times each, printing the median time and
#    ratio to the wire per benchmark and build;
#  - one 300-article dump by morvidt-plu against a paced simulated register and one
#    card read by morvidt-cli against a paced simulated reader: CPU (user + system,
#    the median of ROUNDS runs) and the system calls of one run (strace -f -c).
# BEFORE and AFTER are build directories (bash scripts/build.sh DIR normal). The
# machine may be busy: compare the two columns, not the figures with another day's.
set -euo pipefail
before=$(cd "${1:?usage: compare.sh BEFORE AFTER [ROUNDS]}" && pwd)
after=$(cd "${2:?usage: compare.sh BEFORE AFTER [ROUNDS]}" && pwd)
rounds=${3:-3}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

benches=(
  "card_bench BM_Card.*/paced:1"
  "reader_bench Paced"
  "register_bench Paced"
  "mux_bench Paced"
)
for ((r = 0; r < rounds; r++)); do
  for b in "${benches[@]}"; do
    read -r name filter <<<"$b"
    for side in before after; do
      dir=${!side}
      "$dir/bench/$name" --benchmark_filter="$filter" --benchmark_format=csv \
        >"$out/bench.$side.$name.$r.csv" 2>/dev/null || echo "compare.sh: $side $name failed" >&2
    done
  done
done

python3 - "$out" <<'EOF'
import csv, glob, os, statistics, sys
out = sys.argv[1]
rows = {}
for path in sorted(glob.glob(os.path.join(out, "bench.*.csv"))):
    side = os.path.basename(path).split(".")[1]
    col = {}
    with open(path) as f:
        for r in csv.reader(f):
            if r and r[0] == "name":
                col = {k: i for i, k in enumerate(r)}
            elif r and r[0].startswith("BM_") and col:
                entry = rows.setdefault(r[0], {}).setdefault(side, {"ms": [], "wire": []})
                t = float(r[col["real_time"]])
                unit = r[col["time_unit"]]
                entry["ms"].append(t / 1e6 if unit == "ns" else t / 1e3 if unit == "us" else t)
                if "per_wire" in col and r[col["per_wire"]]:
                    entry["wire"].append(float(r[col["per_wire"]]))
print(f"{'benchmark':58} {'before ms':>10} {'after ms':>10} {'before/wire':>12} {'after/wire':>11}")
for name, sides in rows.items():
    def med(side, key):
        v = sides.get(side, {}).get(key, [])
        return statistics.median(v) if v else float("nan")
    print(f"{name:58} {med('before','ms'):10.2f} {med('after','ms'):10.2f} "
          f"{med('before','wire'):12.4f} {med('after','wire'):11.4f}")
EOF

# One dump and one card read in a folder of their own, as a shop runs them.
prepare() {  # DIR
  mkdir -p "$1"
  printf '$7\tCOM1:9600:MUX0:1\t0\r\n' >"$1/KONFIG.TXT"
  printf '#7\r\n#\r\n#\r\n' >"$1/WE.TXT"
  cp "$source_dir/examples/drivers/KOMENT.TXT" "$1/"
  cp "$source_dir/bench/kasa300.txt" "$1/kasa.txt"
  {
    printf '#\r\n#\r\n#\r\n$3\r\n'
    for i in $(seq 1 16); do printf '$%d\t%013d\r\n' "$i" "$((i * 1001))"; done
  } >"$1/karta.txt"
}
dump() {  # BUILD DIR [WRAPPER...]
  local build=$1 dir=$2
  shift 2
  (cd "$dir" && rm -f WY.TXT ECRTBUF.TXT &&
    env -i PATH=/usr/bin:/bin HOME="$dir" MORVIDT_COM1="sim:register:$dir/kasa.txt" \
      "$@" "$build/tools/drivers/plu/morvidt-plu" WE.TXT WY.TXT >/dev/null 2>&1)
}
card() {  # BUILD DIR [WRAPPER...]
  local build=$1 dir=$2
  shift 2
  (cd "$dir" && env -i PATH=/usr/bin:/bin HOME="$dir" MORVIDT_COM1="sim:reader:$dir/karta.img" \
    "$@" "$build/tools/cli/morvidt-cli" read -o odczyt.txt >/dev/null 2>&1)
}
cpu() {  # FILE: user + system seconds of /usr/bin/time -f '%U %S'
  awk '{ printf "%.3f\n", $1 + $2 }' "$1"
}
echo
printf '%-34s %14s %14s\n' "one run" "before" "after"
for side in before after; do
  dir=$out/run.$side
  prepare "$dir"
  # The card image is a card written once, so that the read has digits to bring.
  (cd "$dir" && env -i PATH=/usr/bin:/bin HOME="$dir" MORVIDT_COM1="sim:reader:$dir/karta.img" \
    "${!side}/tools/cli/morvidt-cli" write --no-backup karta.txt >/dev/null 2>&1) ||
    echo "compare.sh: $side: the card could not be written" >&2
done
for what in dump card; do
  declare -A cpus=() calls=()
  for ((r = 0; r < rounds; r++)); do
    for side in before after; do
      dir=$out/run.$side
      "$what" "${!side}" "$dir" /usr/bin/time -f '%U %S' -o "$dir/time.$what.$r" ||
        echo "compare.sh: $side $what failed" >&2
      cpus[$side]+="$(cpu "$dir/time.$what.$r") "
    done
  done
  for side in before after; do
    dir=$out/run.$side
    "$what" "${!side}" "$dir" strace -f -c -o "$dir/strace.$what" || true
    calls[$side]=$(awk '$NF == "total" { print $4 }' "$dir/strace.$what" 2>/dev/null)
  done
  med() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
  printf '%-34s %14s %14s\n' "$what: CPU s (median)" "$(med <<<"${cpus[before]}")" "$(med <<<"${cpus[after]}")"
  printf '%-34s %14s %14s\n' "$what: system calls" "${calls[before]:-?}" "${calls[after]:-?}"
done
