#!/usr/bin/env bash
# Builds morvidt three ways and runs every test in each: a normal build, one with
# AddressSanitizer and UndefinedBehaviorSanitizer (with short fuzzing runs), and one
# with ThreadSanitizer for everything that runs without the window.
set -uo pipefail
cd "$(dirname "$0")"
bash scripts/deps.sh || exit 1

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp"

passed=0 failed=0 status=0
run_suite() {
  local dir=$1 kind=$2
  echo "== $kind build ($dir)"
  if ! bash scripts/build.sh "$dir" "$kind"; then
    echo "== $kind build failed"
    status=1
    failed=$((failed + 1))
    return
  fi
  local log
  log=$(mktemp)
  # ThreadSanitizer's shadow memory needs the address layout without randomisation.
  local wrap=()
  [ "$kind" = tsan ] && wrap=(setarch "$(uname -m)" -R)
  "${wrap[@]}" ctest --test-dir "$dir" --output-on-failure -j2 --timeout 300 2>&1 | tee "$log"
  [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
  local line total nfail
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
  if [ -n "$line" ]; then
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
    nfail=$(sed -E 's/.*passed, ([0-9]+) tests failed.*/\1/' <<<"$line")
    passed=$((passed + total - nfail))
    failed=$((failed + nfail))
  else
    status=1
    failed=$((failed + 1))
  fi
  rm -f "$log"
}

run_suite build normal
run_suite build-asan asan
run_suite build-tsan tsan

echo "tests: $passed passed, $failed failed"
exit $status
