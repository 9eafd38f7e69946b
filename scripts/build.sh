#!/usr/bin/env bash
# build.sh DIR KIND [TARGET...]: configures (once) and builds one of the project's builds.
#   normal  gcc, optimised, warnings as errors (the build the editor runs from)
#   asan    clang, AddressSanitizer + UndefinedBehaviorSanitizer, fuzzers
#   tsan    clang, ThreadSanitizer, without Qt
set -euo pipefail
dir=$1 kind=$2
shift 2
case "$kind" in
  normal) opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVIDT_WERROR=ON) ;;
  asan) opts=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug
              "-DCMAKE_CXX_FLAGS_DEBUG=-g -O1" "-DCMAKE_C_FLAGS_DEBUG=-g -O1"
              -DMORVIDT_SANITIZE=address -DMORVIDT_FUZZ=ON -DMORVIDT_BENCH=OFF -DMORVIDT_WERROR=ON) ;;
  tsan) opts=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug
              "-DCMAKE_CXX_FLAGS_DEBUG=-g -O1" "-DCMAKE_C_FLAGS_DEBUG=-g -O1"
              -DMORVIDT_SANITIZE=thread -DMORVIDT_QT=OFF -DMORVIDT_BENCH=OFF -DMORVIDT_WERROR=ON) ;;
  *) echo "build.sh: unknown kind $kind" >&2; exit 2 ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
# The compiler cache serves every clone of the repository, wherever it lies: paths
# inside the clone are hashed relative to it, and the build directory is left out.
export CCACHE_BASEDIR=$root
export CCACHE_NOHASHDIR=1
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S "$root" -B "$dir" -G Ninja "${opts[@]}" >/dev/null
fi
# Extra arguments are targets (or, starting with "-", options of cmake --build).
args=()
for a in "$@"; do
  case "$a" in -*) args+=("$a") ;; *) args+=(--target "$a") ;; esac
done
cmake --build "$dir" "${args[@]}"
