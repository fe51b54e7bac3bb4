#!/usr/bin/env bash
# Builds the device-list file fuzzer with clang, ASan and UBSan and runs it for a while.
#   tests/fuzz/run_devlist_csv_fuzz.sh [seconds]   (default 120)
source "$(dirname "$0")/fuzz_build.sh"
fuzz_build orv_devlist_csv_fuzz devlist-fuzz "${1:-120}"
# The target links Qt, whose own allocations are not ours to report.
export ASAN_OPTIONS=detect_leaks=0

# Seeds: an exported list, one with quoted and guarded fields, one with carriage returns only.
CORPUS=$DIR/devlist-corpus
mkdir -p "$CORPUS"
H='Type,Model,IP,Port,MAC,Serial No.,Version,Subnet Mask,Gateway,Initial Status'
printf '%s\r\nIPC,ZQ-100,10.0.0.1,37777,02:5a:00:00:00:01,ZQSN1,1.0,255.0.0.0,10.0.0.254,Initialized\r\n' "$H" > "$CORPUS/plain"
printf '%s\r\nNVR,"ZQ, ""8""",10.0.0.2,80,02:5a:00:00:00:02,'"'"'=1+2,'"'"'-x,m,g,Not initialized\r\n' "$H" > "$CORPUS/quoted"
printf '%s\rSD,Z,10.0.0.3,1,02:5a:00:00:00:03,S,V,m,g,Initialized\r' "$H" > "$CORPUS/cr"

"$DIR/bin/orv_devlist_csv_fuzz" -max_total_time="$SECONDS_TO_RUN" -max_len=4096 -print_final_stats=1 "$CORPUS"
