#!/usr/bin/env bash
# busy-user.sh BUILD [ROUNDS]: the paced card commands as a shop's staff run them: an
# unprivileged user in the group dialout, two CPUs (0 and 1), both kept busy by a loop
# of another program. Each round runs every condition once, one after the other, so
# that a machine whose load changes (other builds) weighs on all of them alike:
#   user     what a user gets without the package's limits rule (or after installing
#            it, before logging in again)
#   granted  what the package's limits rule gives a member of dialout at login
#            (real-time priority 1, nice down to -15), set here as pam_limits does;
#            where root may not raise limits (a container without CAP_SYS_RESOURCE),
#            a copy of the benchmark with the file capability cap_sys_nice stands in:
#            the port's threads then ask for and get the same scheduling
#   root     for comparison
# Prints, per condition and command, the median and worst ratio to the wire time.
# BUSY=0 leaves the two CPUs quiet (the same conditions without the loops).
# Run as root (it creates the user morvidt-bench, in dialout, when missing).
set -euo pipefail
build=$(cd "${1:?usage: busy-user.sh BUILD [ROUNDS]}" && pwd)
rounds=${2:-15}
bench=$build/bench/card_bench
[ -x "$bench" ] || { echo "busy-user.sh: no $bench (build with benchmarks)" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "busy-user.sh: run as root" >&2; exit 2; }
user=morvidt-bench
id "$user" >/dev/null 2>&1 || useradd --system --no-create-home --groups dialout "$user"

loops=()
cleanup() { for p in "${loops[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT
for cpu in 0 1; do
  [ "${BUSY:-1}" = 0 ] && break
  taskset -c "$cpu" sh -c 'while :; do :; done' &
  loops+=($!)
done

out=$(mktemp -d)
chmod 777 "$out"
# A copy, so that a rebuild during the rounds does not change what they measure.
cp "$bench" "$out/card_bench"
bench=$out/card_bench
granted=(prlimit --rtprio=1 --nice=35 --)
if ! prlimit --rtprio=1 --nice=35 -- true 2>/dev/null; then
  cp "$bench" "$out/card_bench_nice"
  setcap cap_sys_nice+ep "$out/card_bench_nice"
  granted=()
  echo "busy-user.sh: limits cannot be raised here; 'granted' runs a copy with cap_sys_nice" >&2
fi
filter='BM_Card(Read|WriteVerified|WriteWithBackup)/paced:1'
run() {  # condition round
  local file=$out/$1.$2.csv
  local cmd=(taskset -c 0,1 "$bench" --benchmark_filter="$filter" --benchmark_format=csv)
  case "$1" in
    user) setpriv --reuid="$user" --regid=dialout --init-groups --reset-env -- "${cmd[@]}" ;;
    granted)
      [ ${#granted[@]} -eq 0 ] && cmd[3]=$out/card_bench_nice
      "${granted[@]}" setpriv --reuid="$user" --regid=dialout --init-groups --reset-env -- "${cmd[@]}" ;;
    root) "${cmd[@]}" ;;
  esac >"$file" 2>/dev/null
}
conditions=(user granted root)
for ((r = 0; r < rounds; r++)); do
  for c in "${conditions[@]}"; do
    (cd "$out" && run "$c" "$r")
  done
done

# Google Benchmark's csv: a header row naming the counters, then a row per run.
for c in "${conditions[@]}"; do
  cat "$out/$c".*.csv | python3 -c '
import csv, statistics, sys
col, by = None, {}
for r in csv.reader(sys.stdin):
    if r and r[0] == "name":
        col = r.index("per_wire")
    elif r and r[0].startswith("BM_") and col is not None and r[col]:
        by.setdefault(r[0].split("/")[0], []).append(float(r[col]))
for name, v in by.items():
    print(f"{sys.argv[1]:7} {name:24} median {statistics.median(v):.3f} worst {max(v):.3f} ({len(v)} rounds)")
' "$c"
done
rm -rf "$out"
