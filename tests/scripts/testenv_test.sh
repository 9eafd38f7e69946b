#!/usr/bin/env bash
# testenv_test.sh ROOT: what scripts/testenv.sh reads from a real ctest -j log. A small
# project's tests: one fails while another is bound to run beside it (each waits for
# the other's file), one is skipped, one runs only after both and one has a name full of
# a pattern's special characters. The failed test is found and the skipped one is not,
# the test beside it is named and the later one is not, and the pattern the hint gives
# selects exactly the names it was made of.
set -uo pipefail
root=$1
. "$root/scripts/testenv.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fails=0
check() {
  if [ "$2" != "$3" ]; then
    printf 'FAIL %s:\n  got:      %s\n  expected: %s\n' "$1" "$2" "$3"
    fails=$((fails + 1))
  fi
}

mkdir "$work/src"
cat >"$work/src/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.20)
project(t NONE)
enable_testing()
# Each of the pair makes its file and waits for the other's: they can only end together.
set(wait "until [ -e $work/mark-a ] && [ -e $work/mark-b ]; do sleep 0.01; done")
add_test(NAME Pair.Fails COMMAND sh -c "touch $work/mark-a; \${wait}; exit 1")
add_test(NAME Pair.Beside COMMAND sh -c "touch $work/mark-b; \${wait}")
add_test(NAME Skipped COMMAND sh -c "exit 77")
set_tests_properties(Skipped PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME Later COMMAND true)
set_tests_properties(Later PROPERTIES DEPENDS "Pair.Fails;Pair.Beside")
add_test(NAME "Odd/Name.With[3](x)+y" COMMAND true)
EOF
cmake -S "$work/src" -B "$work/b" >/dev/null || exit 1
# Two slots, so that the pair always runs at once.
ctest --test-dir "$work/b" -j2 --output-on-failure >"$work/log" 2>&1

check "failed tests" "$(failed_tests "$work/log")" "Pair.Fails"
# The quick ones may or may not have run beside it.
beside=$(tests_beside "$work/log" Pair.Fails)
check "beside the failed one" "$(grep -cx 'Pair\.Beside' <<<"$beside") $(grep -cx 'Later' <<<"$beside")" "1 0"
# Run again until it fails, whose log says it differently.
rm -f "$work/mark-a" "$work/mark-b"
ctest --test-dir "$work/b" -j2 --repeat until-fail:3 >"$work/repeat.log" 2>&1
beside=$(tests_beside "$work/repeat.log" Pair.Fails)
check "beside it under --repeat" "$(grep -cx 'Pair\.Beside' <<<"$beside") $(grep -cx 'Later' <<<"$beside")" "1 0"
hint=$(rerun_hint "$work/log" normal 2)
check "hint names the test" "$(grep -c '^   Pair.Fails$' <<<"$hint")" 1
check "hint runs it alone" "$(grep -c "alone: .* -R '^(Pair\\\\.Fails)\$'" <<<"$hint")" 1
check "hint keeps the parallelism" "$(grep -c 'ran beside it: .* -j 2 ' <<<"$hint")" 1
selected() {
  ctest --test-dir "$work/b" -N -R "$(printf '%s\n' "$@" | names_pattern)" | sed -n 's/^ *Test *#[0-9]*: //p' | paste -sd ' '
}
check "pattern of one name" "$(selected 'Odd/Name.With[3](x)+y')" 'Odd/Name.With[3](x)+y'
check "pattern of two names" "$(selected Pair.Fails Later)" "Pair.Fails Later"
check "a log without failures" "$(rerun_hint /dev/null normal 2)" ""
[ "$fails" -eq 0 ] && echo "all passed"
exit $((fails > 0))
