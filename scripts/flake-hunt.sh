#!/usr/bin/env bash
# flake-hunt.sh [OPTIONS]: looks for tests that fail only now and then. Runs each
# build's whole suite RUNS times, then repeats every test that runs threads, sockets,
# child processes or waits on the clock (label threads) until it fails or has passed K
# times, and prints one line per test that ever failed, with its count.
#
#   -n RUNS    whole-suite runs per build (default 5; 0: none)
#   -j JOBS    tests at once (default twice the cores it may use)
#   -b BUILDS  builds, comma-separated: normal,asan,tsan (the default)
#   -k K       repeats of each threaded test until it fails (default 30; 0: none)
#   -L REGEX   the labels of the tests to repeat (default ^threads$)
#   -R REGEX   repeat the tests whose names match instead
#   -p CPUS    run everything on these cores only (taskset -c LIST, e.g. 0,1)
#   -B N       N busy loops beside the tests (on the same cores when pinned)
#   -x         do not build first (use the builds as they are)
#   -o DIR     keep the logs there (default: a new directory under /tmp, kept)
#
# Runs with the test command's settings (scripts/testenv.sh): the sanitizers' options,
# ThreadSanitizer's address layout, each build's label filter, a 300 s bound per test.
# Exit status 0 when nothing failed, 1 when something did, 2 for a mistake in the
# command line.
set -uo pipefail
cd "$(dirname "$0")/.."
. scripts/testenv.sh

runs=5 jobs="" builds=normal,asan,tsan repeats=30 labels='^threads$' names="" cpus="" busy=0 build=true out=""
usage() { sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
while getopts "n:j:b:k:L:R:p:B:xo:h" o; do
  case $o in
    n) runs=$OPTARG ;;
    j) jobs=$OPTARG ;;
    b) builds=$OPTARG ;;
    k) repeats=$OPTARG ;;
    L) labels=$OPTARG ;;
    R) names=$OPTARG ;;
    p) cpus=$OPTARG ;;
    B) busy=$OPTARG ;;
    x) build=false ;;
    o) out=$OPTARG ;;
    *) usage ;;
  esac
done
[ $OPTIND -gt $# ] || usage
for n in "$runs" "$repeats" "$busy" ${jobs:+"$jobs"}; do
  [[ $n =~ ^[0-9]+$ ]] || usage
done
[ -z "$jobs" ] || [ "$jobs" -gt 0 ] || usage
IFS=, read -ra kinds <<<"$builds"
for kind in "${kinds[@]}"; do
  case $kind in normal | asan | tsan) ;; *) usage ;; esac
done

pin=()
if [ -n "$cpus" ]; then
  taskset -c "$cpus" true || usage
  pin=(taskset -c "$cpus")
fi
# nproc counts the cores this process may use, so under -p the pinned ones.
cores=$("${pin[@]}" nproc)
jobs=${jobs:-$((cores * 2))}
if [ -z "$out" ]; then
  out=$(mktemp -d /tmp/flake-hunt.XXXXXX)
fi
mkdir -p "$out" || exit 2

# The busy loops, and the ctest at work: stopped with the hunt, however it ends.
loops=() current=""
stop_loops() {
  local p
  for p in "${loops[@]}" $current; do kill "$p" 2>/dev/null; done
  loops=() current=""
}
trap stop_loops EXIT
trap 'exit 130' INT TERM

if $build; then
  for kind in "${kinds[@]}"; do
    echo "== building $kind"
    bash scripts/build.sh "$(test_dir "$kind")" "$kind" >"$out/build-$kind.log" 2>&1 || {
      echo "== the $kind build failed: $out/build-$kind.log"
      exit 1
    }
  done
fi

for ((i = 0; i < busy; i++)); do
  "${pin[@]}" bash -c 'while :; do :; done' &
  loops+=($!)
done

echo "== $runs runs of each build's suite, $jobs tests at once on $cores cores${cpus:+ ($cpus)}, $busy busy loops beside; then each ${names:-test labelled $labels} $repeats times until it fails; logs in $out"

# One ctest run: its log, and a line per failed test into the tally.
tally=$out/failed.txt
: >"$tally"
run_ctest() {
  local kind=$1 what=$2 log=$3 start=$SECONDS rc total
  shift 3
  test_args "$kind"
  # In the background, so that a stop signal reaches the hunt's trap at once.
  "${pin[@]}" "${test_wrap[@]}" ctest --test-dir "$(test_dir "$kind")" --output-on-failure -j"$jobs" \
    --timeout 300 "${test_only[@]}" "$@" >"$log" 2>&1 &
  current=$!
  wait "$current"
  rc=$?
  current=""
  total=$(grep -aoE 'tests failed out of [0-9]+' "$log" | tail -n 1 | grep -oE '[0-9]+$')
  local failed
  failed=$(failed_tests "$log")
  if [ -n "$failed" ]; then
    sed "s/^/$kind $what /" <<<"$failed" >>"$tally"
  elif [ "$rc" -ne 0 ]; then
    # No list of failures: ctest itself failed (a build directory without tests).
    echo "$kind $what (ctest exit $rc, see $log)" >>"$tally"
  fi
  echo "   $kind $what: ${total:-?} tests, $(grep -c . <<<"$failed") failed ($((SECONDS - start)) s)"
  [ -z "$failed" ] || rerun_hint "$log" "$kind" "$jobs" "$cpus" | sed 's/^/   /'
}

for ((r = 1; r <= runs; r++)); do
  for kind in "${kinds[@]}"; do
    run_ctest "$kind" suite "$out/suite-$r-$kind.log"
  done
done
if [ "$repeats" -gt 0 ]; then
  if [ -n "$names" ]; then
    select=(-R "$names")
  else
    select=(-L "$labels")
  fi
  for kind in "${kinds[@]}"; do
    run_ctest "$kind" repeat "$out/repeat-$kind.log" "${select[@]}" --repeat until-fail:"$repeats"
  done
fi
stop_loops

echo "== tests that ever failed (count, build, phase, test):"
if [ -s "$tally" ]; then
  sort "$tally" | uniq -c | sort -rn
  exit 1
fi
echo "   none"
