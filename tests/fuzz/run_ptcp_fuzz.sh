#!/usr/bin/env bash
# Builds the PTCP connection fuzzer with clang, ASan and UBSan and runs it for a while.
#   tests/fuzz/run_ptcp_fuzz.sh [seconds]   (default 120)
source "$(dirname "$0")/fuzz_build.sh"
fuzz_build qel_ptcp_fuzz ptcp-fuzz "${1:-120}"

# Seeds: each state with a connect, a data segment, an acknowledgement with a gap list.
CORPUS=$DIR/ptcp-corpus
mkdir -p "$CORPUS"
hdr() { # seq ack control flags
  printf 'PTCP'; printf "$1$2"; printf "$3$4"'\xff\xff\x00\x00\x00\x05\x00\x00\x00\x00'
}
for s in 0 1 2 3 4; do
  { printf "\\x0$s"'\x00\x1c\x00'; hdr '\x00\x00\x00\x00' '\x00\x00\x00\x00' '\x00' '\x02'; printf '\x00\x03\x01\x00'; } > "$CORPUS/connect$s"
  { printf "\\x0$s"'\x00\x1e\x00'; hdr '\x00\x00\x00\x04' '\x00\x00\x00\x04' '\x00' '\x00'; printf 'hello!'; \
    printf '\x02\x01\x00\x0a\x03\x00\x00'; } > "$CORPUS/data$s"
  { printf "\\x0$s"'\x00\x23\x00'; hdr '\x00\x00\x00\x04' '\x00\x00\x00\x04' '\x01' '\x00'; \
    printf '\x0a\x00\x08\x04\x00\x00\x00\x00\x00\x63\x00'; } > "$CORPUS/gaps$s"
done

"$DIR/bin/qel_ptcp_fuzz" -max_total_time="$SECONDS_TO_RUN" -max_len=4096 -print_final_stats=1 "$CORPUS"
