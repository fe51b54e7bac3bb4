#!/usr/bin/env bash
# Builds everything from scratch in its own folder and runs every test.
#   scripts/test.sh          normal build, all tests, then the ThreadSanitizer run
#   scripts/test.sh asan     the same with AddressSanitizer and UBSan (no TSan run)
#   scripts/test.sh tsan     only the ThreadSanitizer run of the concurrency tests
#   scripts/test.sh quick    normal build and tests, no ThreadSanitizer run
#   scripts/test.sh release  the build that ships (RelWithDebInfo, as scripts/run.sh makes
#                            it, with tests and benchmarks) and all tests, in build-release
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
mode=${1:-all}

bash scripts/deps.sh

JOBS=$(nproc)
GEN=()
command -v ninja >/dev/null && GEN=(-G Ninja)
export QT_QPA_PLATFORM=offscreen

run_build() { # dir, cmake args... (a later -DCMAKE_BUILD_TYPE wins)
  local dir=$1; shift
  rm -rf "$dir"
  cmake -S "$ROOT" -B "$dir" "${GEN[@]}" -DCMAKE_BUILD_TYPE=Debug "$@"
}

status=0
case "$mode" in
  all|quick|asan|tsan|release) ;;
  *) echo "unknown mode: $mode (all, quick, asan, tsan, release)" >&2; exit 2 ;;
esac

if [ "$mode" = all ] || [ "$mode" = quick ] || [ "$mode" = asan ] || [ "$mode" = release ]; then
  dir=build-test
  args=()
  if [ "$mode" = asan ]; then
    dir=build-asan; args=(-DORV_SANITIZE=ON)
    export LSAN_OPTIONS="suppressions=$ROOT/scripts/lsan.supp print_suppressions=0"
  elif [ "$mode" = release ]; then
    dir=build-release; args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DORV_BUILD_TESTS=ON -DORV_BUILD_BENCH=ON)
  fi
  run_build "$ROOT/$dir" "${args[@]}"
  cmake --build "$ROOT/$dir" -j "$JOBS"
  (cd "$ROOT/$dir" && ctest --output-on-failure -j "$JOBS" --timeout 300) || status=1
fi
if [ "$mode" = all ] || [ "$mode" = tsan ]; then
  dir="$ROOT/build-tsan"
  run_build "$dir" -DORV_TSAN=ON -DORV_BUILD_BENCH=OFF
  cmake --build "$dir" -j "$JOBS" --target tsan_tests
  export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$ROOT/scripts/tsan.supp"
  (cd "$dir" && ctest --output-on-failure -j "$JOBS" -L tsan --timeout 300 --no-tests=ignore) || status=1
fi
exit $status
