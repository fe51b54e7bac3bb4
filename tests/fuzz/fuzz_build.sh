# Sourced by the run_*_fuzz.sh scripts: builds one libFuzzer target with clang, ASan and
# UBSan in its own folder.   fuzz_build <target> <folder name> [seconds]
# Leaves ROOT, DIR (the build folder) and SECONDS_TO_RUN (default 120) for the caller.
set -euo pipefail
fuzz_build() {
  local target=$1
  cd "$(dirname "${BASH_SOURCE[0]}")/../.."
  ROOT=$(pwd)
  DIR=$ROOT/build-$2
  SECONDS_TO_RUN=${3:-120}
  command -v clang++ >/dev/null || { echo "clang++ is not installed (apt-get install clang)"; exit 2; }
  # Build steps run instrumented helpers; Qt's own allocations are not ours to report.
  ASAN_OPTIONS=detect_leaks=0 CC=clang CXX=clang++ cmake -S "$ROOT" -B "$DIR" -G Ninja \
    -DCMAKE_BUILD_TYPE=Debug -DORV_SANITIZE=ON -DORV_FUZZ=ON -DORV_BUILD_BENCH=OFF -DORV_BUILD_TESTS=ON >/dev/null
  ASAN_OPTIONS=detect_leaks=0 cmake --build "$DIR" --target "$target" -j "${JOBS:-4}"
}
