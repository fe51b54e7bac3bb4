#!/usr/bin/env bash
# Builds the device-answer fuzzer with clang, ASan and UBSan and runs it for a while.
#   tests/fuzz/run_devsdk_fuzz.sh [seconds]   (default 120)
source "$(dirname "$0")/fuzz_build.sh"
fuzz_build devsdk_answer_fuzz devsdk-fuzz "${1:-120}"

# Seeds: a login answer frame, a failed call, a search answer, a MAC answer, a configuration.
CORPUS=$DIR/devsdk-corpus
mkdir -p "$CORPUS"
frame() { printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' 0 0 $((${#1} >> 8)) $((${#1} & 255)))%s" "$1"; }
frame '{"id":1,"ok":true,"serial":"FAKE0001","channels":4,"alarmIn":1,"leftLogin":5}' > "$CORPUS/login"
frame '{"id":2,"ok":false,"error":2147483748}' > "$CORPUS/failed"
frame '{"id":3,"ok":true,"state":{"version":"1.0","buildDate":131841},"attr":{"videoIn":2},"config":{"A":1}}' \
  > "$CORPUS/state"
frame '{"id":4,"ok":true,"value":{"EncodeMode":{"Size":1,"0":{"key":2,"value":"H.264"},"Select":{"key":2},"Enable":true},"Frame":{"Max":25},"AudioFrequency":{"Select":{"value":8000}}},"formats":[{"code":2,"frequency":8000}],"answer":{"result":true}}' \
  > "$CORPUS/encode"
printf '%s' '{"op":"search","seq":7,"device":{"ipVersion":4,"ip":"127.1.0.1","port":37777,"mac":"02:5a:00:00:00:01","httpPort":80,"initState":130}}' \
  > "$CORPUS/search"
printf '%s' '{"op":"resetDescription","seq":7,"mac":"02:5A:00:00:00:01","ok":true,"phone":"138","mail":"a@b","qr":"x"}' \
  > "$CORPUS/mac"
printf '%s' '{"Hostname":"h","Interfaces":[{"Name":"eth0","IPAddress":"127.0.0.2","DnsServers":["1"],"MTU":1500}],"TcpPort":37777,"Port":443,"Enable":true}' \
  > "$CORPUS/config"

"$DIR/bin/devsdk_answer_fuzz" -max_total_time="$SECONDS_TO_RUN" -max_len=8192 -print_final_stats=1 "$CORPUS"
