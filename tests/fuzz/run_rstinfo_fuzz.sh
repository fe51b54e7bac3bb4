#!/usr/bin/env bash
# Builds the password reset result file fuzzer with clang, ASan and UBSan and runs it.
#   tests/fuzz/run_rstinfo_fuzz.sh [seconds]   (default 120)
source "$(dirname "$0")/fuzz_build.sh"
fuzz_build orv_rstinfo_fuzz rstinfo-fuzz "${1:-120}"

# Seeds: a result file as support returns it, one with a byte-order mark and a
# declaration, one with an entry without a serial.
CORPUS=$DIR/rstinfo-corpus
mkdir -p "$CORPUS"
printf '<rstinfo><version>2</version><create>2026-12-01T08:00:00</create><devicelist><device SN="ZXQ2"><code>11112222</code><code>33334444</code></device><device SN="ZXQ1"><code>55556666</code></device></devicelist></rstinfo>' > "$CORPUS/plain"
printf '\xef\xbb\xbf<?xml version="1.0" encoding="UTF-8"?>\n<rstinfo><version>2</version><create>t</create><devicelist><device SN="Q1"><code>9</code></device></devicelist></rstinfo>' > "$CORPUS/bom"
printf '<rstinfo><version/><create>c</create><devicelist><device><code>a</code></device><device SN="Q1"><code/></device></devicelist></rstinfo>' > "$CORPUS/nosn"

"$DIR/bin/orv_rstinfo_fuzz" -max_total_time="$SECONDS_TO_RUN" -max_len=65536 -rss_limit_mb=2048 \
  -print_final_stats=1 "$CORPUS"
