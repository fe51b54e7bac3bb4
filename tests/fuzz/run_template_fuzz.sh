#!/usr/bin/env bash
# Builds the template file reader fuzzer with clang, ASan and UBSan and runs it for a while.
#   tests/fuzz/run_template_fuzz.sh [seconds]   (default 120)
source "$(dirname "$0")/fuzz_build.sh"
fuzz_build orv_template_fuzz template-fuzz "${1:-120}"

# Seeds: the writer's reference file, the same with a byte-order mark and a declaration,
# and a file with the groups a template made by this program never holds.
CORPUS=$DIR/template-corpus
mkdir -p "$CORPUS"
cp tests/orvaneconfig/template/data/reference_ipc.xml "$CORPUS/reference"
{ printf '\xef\xbb\xbf<?xml version="1.0" encoding="UTF-8"?>\n'; cat tests/orvaneconfig/template/data/reference_ipc.xml; } > "$CORPUS/bom"
printf '<SD><VideoColor enable="0"><Channel Brightness="7"/></VideoColor><BLCMode enable="1"><Channel Backlight="3" GlareInhibition="9"/></BLCMode><DayNightMode enable="1"><Channel/></DayNightMode><Encode enable="1"><Channel MStreamNType="2" MStreamNCodeMode="H.265" EStreamNType="1" EStreamMEnable="0" EAudioEncode="AAC"/></Encode><PcSyn/><IntervalI><IFrameInterval IFrameIntervalM="50" IFrameIntervalE="30"/></IntervalI><Romania><TimeFormat DateFormat="1" DSTEnable="0"/><NTP DomainName="ntp.example" TimeZone="8"/><DST StartMonth="3" StartTime="2" StartDay="1" EndMonth="10" EndTime="3" EndDay="1"/></Romania></SD>' > "$CORPUS/other"

"$DIR/bin/orv_template_fuzz" -max_total_time="$SECONDS_TO_RUN" -max_len=65536 -rss_limit_mb=2048 \
  -print_final_stats=1 "$CORPUS"
