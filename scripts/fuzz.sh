#!/usr/bin/env bash
# fuzz.sh TARGET|all [SECONDS] [JOBS]: searches with the fuzz targets longer than CI does
# and keeps what the search learnt.
#
# Builds the targets in build-asan (clang, AddressSanitizer + UndefinedBehaviorSanitizer,
# libFuzzer), then for each target in turn: searches for SECONDS (default 600) from its
# seed corpus and the inputs that once broke it, merges the inputs that reached new
# coverage into tests/fuzz/corpus/TARGET (minimised: the smallest set that covers what
# the old corpus and the new inputs covered), and prints runs, coverage and corpus size.
# An input that breaks the target lands in tests/fuzz/regress/TARGET: mend the fault,
# give the file a name that says what it found, and commit both; from then on the
# replay test runs it in every build.
#
# Targets: the names in tests/fuzz/CMakeLists.txt (morvidt_fuzz), e.g. bufor, serwer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
what=${1:?usage: fuzz.sh TARGET|all [SECONDS] [JOBS]}
seconds=${2:-600}
jobs=${3:-1}
build=${MORVIDT_FUZZ_BUILD:-$root/build-asan}

mapfile -t all < <(sed -n 's/^morvidt_fuzz(\([a-z0-9]*\) .*/\1/p' "$root/tests/fuzz/CMakeLists.txt")
if [ "$what" = all ]; then
  targets=("${all[@]}")
else
  case " ${all[*]} " in
    *" $what "*) targets=("$what") ;;
    *) echo "fuzz.sh: no target $what (targets: ${all[*]})" >&2; exit 2 ;;
  esac
fi

bash "$root/scripts/build.sh" "$build" asan "${targets[@]/#/fuzz_}" >/dev/null

summary=()
status=0
for t in "${targets[@]}"; do
  corpus=$root/tests/fuzz/corpus/$t
  regress=$root/tests/fuzz/regress/$t
  mkdir -p "$corpus" "$regress"
  dict=$root/tests/fuzz/$t.dict
  case $t in rfc2217*) dict=$root/tests/fuzz/rfc2217.dict ;; esac
  opts=(-rss_limit_mb=2048 -close_fd_mask=1 -artifact_prefix="$regress/")
  [ -f "$dict" ] && opts+=(-dict="$dict")
  par=()
  [ "$jobs" -gt 1 ] && par=(-jobs="$jobs" -workers="$jobs")
  work=$(mktemp -d)
  mkdir "$work/new" "$work/merged"
  echo "== $t: $seconds s" >&2
  # Paths are absolute: a target's set-up may change the working directory.
  set +e
  (cd "$work" && "$build/tests/fuzz/fuzz_$t" "${opts[@]}" -max_total_time="$seconds" "${par[@]}" \
      "$work/new" "$corpus" "$regress" </dev/null >"$work/log" 2>&1)
  r=$?
  set -e
  [ "$jobs" -gt 1 ] && cat "$work"/fuzz-*.log >>"$work/log" 2>/dev/null
  runs=$(sed -n 's/^Done \([0-9]*\) runs in \([0-9]*\) second.*/\1 runs in \2 s/p' "$work/log" | tail -1)
  cov=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$work/log" | tail -1)
  if [ $r -ne 0 ]; then
    echo "fuzz.sh: $t broke; the input is in $regress, the report:" >&2
    grep -A30 -m1 -E '^==[0-9]+==' "$work/log" >&2 || tail -40 "$work/log" >&2
    status=1
  fi
  # The old corpus and the new inputs, minimised together.
  (cd "$work" && "$build/tests/fuzz/fuzz_$t" -merge=1 "${opts[@]}" "$work/merged" "$corpus" "$work/new" \
      </dev/null >"$work/merge.log" 2>&1) || { echo "fuzz.sh: merge of $t failed, corpus kept" >&2; tail -20 "$work/merge.log" >&2; status=1; }
  if [ -n "$(ls -A "$work/merged")" ]; then
    find "$corpus" -type f -delete
    cp "$work/merged"/* "$corpus"/
  fi
  summary+=("$t: ${runs:-no runs} (${cov:-no coverage figure}), corpus $(ls "$corpus" | wc -l) inputs")
  rm -rf "$work"
done
printf '%s\n' "${summary[@]}"
exit $status
