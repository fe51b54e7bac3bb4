#!/usr/bin/env bash
# Builds the device-list file fuzzer with clang, ASan and UBSan and runs it for a while.
#   tests/fuzz/run_devlist_csv_fuzz.sh [seconds]   (default 120)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$(pwd)
SECONDS_TO_RUN=${1:-120}
DIR=$ROOT/build-devlist-fuzz
command -v clang++ >/dev/null || { echo "clang++ is not installed (apt-get install clang)"; exit 2; }

# Build steps run instrumented helpers; Qt's own allocations are not ours to report.
export ASAN_OPTIONS=detect_leaks=0
CC=clang CXX=clang++ cmake -S "$ROOT" -B "$DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DORV_SANITIZE=ON -DORV_FUZZ=ON -DORV_BUILD_BENCH=OFF >/dev/null
cmake --build "$DIR" --target orv_devlist_csv_fuzz -j "${JOBS:-4}"

# Seeds: an exported list, one with quoted and guarded fields, one with carriage returns only.
CORPUS=$DIR/devlist-corpus
mkdir -p "$CORPUS"
H='Type,Model,IP,Port,MAC,Serial No.,Version,Subnet Mask,Gateway,Initial Status'
printf '%s\r\nIPC,ZQ-100,10.0.0.1,37777,02:5a:00:00:00:01,ZQSN1,1.0,255.0.0.0,10.0.0.254,Initialized\r\n' "$H" > "$CORPUS/plain"
printf '%s\r\nNVR,"ZQ, ""8""",10.0.0.2,80,02:5a:00:00:00:02,'"'"'=1+2,'"'"'-x,m,g,Not initialized\r\n' "$H" > "$CORPUS/quoted"
printf '%s\rSD,Z,10.0.0.3,1,02:5a:00:00:00:03,S,V,m,g,Initialized\r' "$H" > "$CORPUS/cr"

"$DIR/bin/orv_devlist_csv_fuzz" -max_total_time="$SECONDS_TO_RUN" -max_len=4096 -print_final_stats=1 "$CORPUS"
