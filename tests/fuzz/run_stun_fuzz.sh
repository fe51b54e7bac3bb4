#!/usr/bin/env bash
# Builds the STUN parser fuzzer with clang, ASan and UBSan and runs it for a while.
#   tests/fuzz/run_stun_fuzz.sh [seconds]   (default 120)
source "$(dirname "$0")/fuzz_build.sh"
fuzz_build qel_stun_fuzz qelnet-fuzz "${1:-120}"

# Seeds: a bare request, a response with MAPPED-ADDRESS, one with SOFTWARE padding.
CORPUS=$DIR/stun-corpus
mkdir -p "$CORPUS"
printf '\x00\x01\x00\x00\x21\x12\xa4\x42ABCDEFGHIJKL' > "$CORPUS/request"
printf '\x01\x01\x00\x0c\x21\x12\xa4\x42ABCDEFGHIJKL\x00\x01\x00\x08\x00\x01\x0d\x96\xc6\x33\x64\x0b' > "$CORPUS/mapped"
printf '\x01\x01\x00\x0c\x21\x12\xa4\x42ABCDEFGHIJKL\x80\x22\x00\x05abcde\x00\x00\x00' > "$CORPUS/software"

"$DIR/bin/qel_stun_fuzz" -max_total_time="$SECONDS_TO_RUN" -max_len=2048 -print_final_stats=1 "$CORPUS"
