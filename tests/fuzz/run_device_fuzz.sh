#!/usr/bin/env bash
# Builds the device-side fuzzer with clang, ASan and UBSan and runs it for a while, inside a
# network namespace of its own (Syns connect on its loopback only; needs root).
#   tests/fuzz/run_device_fuzz.sh [seconds]   (default 120)
source "$(dirname "$0")/fuzz_build.sh"
fuzz_build qel_device_fuzz device-fuzz "${1:-120}"

# Seeds: proxy packets behind their length byte (a Syn to loopback, a command, Pause, Resume,
# data, an Ack), and LAN requests (first byte with its high bit set).
CORPUS=$DIR/device-corpus
mkdir -p "$CORPUS"
printf '\x02\x14\x11\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x93\x91\x7f\x00\x00\x01' > "$CORPUS/syn"
printf '\x01\x14\x16\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x01' > "$CORPUS/command"
printf '\x02\x0c\x17\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x10\x19\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x07\x00\x00\x00' > "$CORPUS/switch"
printf '\x01\x11\x10\x00\x00\x05\x00\x00\x00\x01\x00\x00\x00\x00hello\x10\x12\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00DISC' > "$CORPUS/data"
printf '\x80device/FUZZSN0001/local-channel' > "$CORPUS/local"
printf '\x80info/device/FUZZSN0001 x' > "$CORPUS/info"

# A namespace with only its own loopback: nothing a Syn names can leave it.
exec unshare -n sh -c 'ip link set lo up && exec "$0" "$@"' "$DIR/bin/qel_device_fuzz" \
  -max_total_time="$SECONDS_TO_RUN" -max_len=4096 -print_final_stats=1 -artifact_prefix="$DIR/" "$CORPUS"
