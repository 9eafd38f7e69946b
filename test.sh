#!/usr/bin/env bash
# Builds morvidt three ways and runs every test in each: a normal build, one with
# AddressSanitizer and UndefinedBehaviorSanitizer (with short fuzzing runs), and one
# with ThreadSanitizer for everything that runs without the window.
#
# Each build's tests run while the next build compiles: most tests spend their time
# waiting for a simulated line's time-outs, not computing. One build's tests run at a
# time, and each build's results are printed whole once they are in.
# MORVIDT_TEST_JOBS sets how many tests run at once (default: twice the cores).
set -uo pipefail
cd "$(dirname "$0")"
bash scripts/deps.sh || exit 1

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp"

jobs=${MORVIDT_TEST_JOBS:-$(($(nproc) * 2))}
logs=$(mktemp -d)
pid=""
trap 'rm -rf "$logs"' EXIT
# Tests running in the background end with the script.
trap '[ -n "$pid" ] && pkill -TERM -P "$pid"; exit 130' INT TERM

passed=0 failed=0 status=0

build() {
  local dir=$1 kind=$2
  echo "== $kind build ($dir)"
  if bash scripts/build.sh "$dir" "$kind"; then
    return 0
  fi
  echo "== $kind build failed"
  status=1
  failed=$((failed + 1))
  return 1
}

# One build's tests, into a log of their own.
run_tests() {
  local dir=$1 kind=$2
  local wrap=() only=()
  # ThreadSanitizer's shadow memory needs the address layout without randomisation.
  [ "$kind" = tsan ] && wrap=(setarch "$(uname -m)" -R)
  # The include rules are checked once, in the normal build: they read the sources,
  # not what a build made of them. Programs that run one thread only give
  # ThreadSanitizer nothing to find.
  case $kind in
    asan) only=(-LE '^sources$') ;;
    tsan) only=(-LE '^(sources|single-thread)$') ;;
  esac
  local start=$SECONDS
  "${wrap[@]}" ctest --test-dir "$dir" --output-on-failure -j"$jobs" --timeout 300 "${only[@]}" \
    >"$logs/$kind" 2>&1
  echo "$? $((SECONDS - start))" >"$logs/$kind.end"
}

report() {
  local kind=$1 rc took line total nfail
  read -r rc took <"$logs/$kind.end"
  echo "== $kind tests (${took} s)"
  cat "$logs/$kind"
  [ "$rc" -eq 0 ] || status=1
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$logs/$kind" | tail -n 1)
  if [ -n "$line" ]; then
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
    nfail=$(sed -E 's/.*passed, ([0-9]+) tests failed.*/\1/' <<<"$line")
    passed=$((passed + total - nfail))
    failed=$((failed + nfail))
  else
    status=1
    failed=$((failed + 1))
  fi
}

testing=""
for kind in normal asan tsan; do
  case $kind in
    normal) dir=build ;;
    *) dir=build-$kind ;;
  esac
  built=false
  build "$dir" "$kind" && built=true
  if [ -n "$testing" ]; then
    wait "$pid"
    report "$testing"
    testing=""
  fi
  if $built; then
    run_tests "$dir" "$kind" &
    pid=$! testing=$kind
  fi
done
if [ -n "$testing" ]; then
  wait "$pid"
  report "$testing"
fi

echo "tests: $passed passed, $failed failed"
exit $status
