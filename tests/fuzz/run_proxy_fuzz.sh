#!/usr/bin/env bash
# Builds the proxy packet fuzzer with clang, ASan and UBSan and runs it for a while.
#   tests/fuzz/run_proxy_fuzz.sh [seconds]   (default 120)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$(pwd)
SECONDS_TO_RUN=${1:-120}
DIR=$ROOT/build-proxy-fuzz
command -v clang++ >/dev/null || { echo "clang++ is not installed (apt-get install clang)"; exit 2; }

CC=clang CXX=clang++ cmake -S "$ROOT" -B "$DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DORV_SANITIZE=ON -DORV_FUZZ=ON -DORV_BUILD_BENCH=OFF >/dev/null
cmake --build "$DIR" --target qel_proxy_fuzz -j 4

# Seeds: a data packet, the three Acks and a Syn, each behind its length byte.
CORPUS=$DIR/proxy-corpus
mkdir -p "$CORPUS"
printf '\x11\x10\x00\x00\x05\x00\x00\x00\x01\x00\x00\x00\x00hello' > "$CORPUS/data"
for code in CONN SINV DISC; do
  printf '\x10\x12\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00%s' "$code" > "$CORPUS/ack$code"
done
printf '\x14\x11\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x93\x91\x7f\x00\x00\x01' > "$CORPUS/syn"

"$DIR/bin/qel_proxy_fuzz" -max_total_time="$SECONDS_TO_RUN" -max_len=4096 -print_final_stats=1 "$CORPUS"
