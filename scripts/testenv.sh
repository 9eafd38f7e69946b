# Sourced by test.sh and scripts/flake-hunt.sh: how one build's tests are run, so that
# a hunt runs them exactly as the test command does, and what a failure prints to run
# it again.

testenv_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$testenv_root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$testenv_root/tests/tsan.supp"

# The build directory of a kind.
test_dir() {
  case $1 in
    normal) echo build ;;
    *) echo "build-$1" ;;
  esac
}

# Sets test_wrap (the prefix ctest runs under) and test_only (ctest's label filter)
# for a kind of build.
test_args() {
  test_wrap=() test_only=()
  # ThreadSanitizer's shadow memory needs the address layout without randomisation.
  [ "$1" = tsan ] && test_wrap=(setarch "$(uname -m)" -R)
  # The include rules are checked once, in the normal build: they read the sources,
  # not what a build made of them. Programs that run one thread only give
  # ThreadSanitizer nothing to find.
  case $1 in
    asan) test_only=(-LE '^sources$') ;;
    tsan) test_only=(-LE '^(sources|single-thread)$') ;;
  esac
  return 0
}

# The names of the tests a ctest log lists as failed (or timed out), one a line; a
# skipped test is none of them.
failed_tests() {
  awk '/^The following tests FAILED/ { on = 1; next }
       on && /^[[:space:]]+[0-9]+ - / { print $3; next }
       on { on = 0 }' "$1"
}

# The tests a ctest -j log shows running beside NAME: started before it ended and
# ended after it started. Of a test run many times (--repeat) its last run counts, the
# one that failed.
tests_beside() {
  awk -v f="$2" '
    $1 == "Start" && $2 ~ /^[0-9]+:$/ {
      if ($3 == f) { inside = 1; split("", beside); for (r in running) beside[r] = 1 }
      else if (inside) beside[$3] = 1
      running[$3] = 1
      next
    }
    # "3/9 Test #3: NAME ...", or without the count under --repeat.
    ($1 == "Test" && $2 ~ /^#[0-9]+:$/) || ($2 == "Test" && $3 ~ /^#[0-9]+:$/) {
      n = $1 == "Test" ? $3 : $4
      delete running[n]
      if (n == f) inside = 0
    }
    END { for (b in beside) print b }' "$1" | sort
}

# An anchored ctest -R pattern for the names on standard input.
names_pattern() {
  sed 's/[][\.*^$+?(){}|]/\\&/g' | paste -sd '|' | sed 's/.*/^(&)$/'
}

# rerun_hint LOG KIND JOBS [CPUS]: for each test the log lists as failed, the commands
# that run it again, alone and with the tests that ran beside it, at the parallelism it
# had and on the cores it had (CPUS, or those of this shell).
rerun_hint() {
  local log=$1 kind=$2 jobs=$3 cpus=${4:-} name beside pin="" names
  names=$(failed_tests "$log")
  [ -n "$names" ] || return 0
  if [ -z "$cpus" ] && [ "$(nproc)" -lt "$(nproc --all)" ]; then
    cpus=$(taskset -pc $$ | sed 's/.*: //')
  fi
  [ -z "$cpus" ] || pin="-p $cpus "
  echo "== to run again what failed in the $kind build ($jobs at once on $(if [ -n "$cpus" ]; then taskset -c "$cpus" nproc; else nproc; fi) cores, load $(cut -d' ' -f1-3 /proc/loadavg)):"
  while read -r name; do
    echo "   $name"
    echo "     alone: bash scripts/flake-hunt.sh ${pin}-x -n 0 -b $kind -k 200 -R '$(names_pattern <<<"$name")'"
    beside=$(tests_beside "$log" "$name")
    if [ -n "$beside" ]; then
      echo "     with the $(wc -l <<<"$beside") tests that ran beside it: bash scripts/flake-hunt.sh ${pin}-x -n 0 -b $kind -j $jobs -k 30 -R '$(printf '%s\n%s\n' "$name" "$beside" | names_pattern)'"
    fi
  done <<<"$names"
}
