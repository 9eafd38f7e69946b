#!/usr/bin/env bash
# Builds morvidt three ways and runs every test in each: a normal build, one with
# AddressSanitizer and UndefinedBehaviorSanitizer (with short fuzzing runs), and one
# with ThreadSanitizer for everything that runs without the window.
#
# Each build's tests run while the next build compiles: most tests spend their time
# waiting for a simulated line's time-outs, not computing. One build's tests run at a
# time, and each build's results are printed whole once they are in.
# MORVIDT_TEST_JOBS sets how many tests run at once (default: twice the cores). A failed
# test's output is printed whole, and after it the commands that run it again: alone,
# and with the tests that ran beside it at the same parallelism (scripts/flake-hunt.sh).
set -uo pipefail
cd "$(dirname "$0")"
bash scripts/deps.sh || exit 1

# The sanitizers' options, each build's way of running its tests, and the lines that
# say how to run a failed test again.
. scripts/testenv.sh

jobs=${MORVIDT_TEST_JOBS:-$(($(nproc) * 2))}
echo "== $jobs tests at once on $(nproc) cores (load $(cut -d' ' -f1-3 /proc/loadavg))"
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
  test_args "$kind"
  local start=$SECONDS
  "${test_wrap[@]}" ctest --test-dir "$dir" --output-on-failure -j"$jobs" --timeout 300 "${test_only[@]}" \
    >"$logs/$kind" 2>&1
  echo "$? $((SECONDS - start))" >"$logs/$kind.end"
}

report() {
  local kind=$1 rc took line total nfail
  read -r rc took <"$logs/$kind.end"
  echo "== $kind tests (${took} s)"
  cat "$logs/$kind"
  [ "$rc" -eq 0 ] || status=1
  # Which tests ran beside a failed one is in the log just printed; the hint below
  # collects them into a command, since a test that fails only beside others does not
  # fail alone.
  rerun_hint "$logs/$kind" "$kind" "$jobs"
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
