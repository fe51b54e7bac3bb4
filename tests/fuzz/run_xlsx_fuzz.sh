#!/usr/bin/env bash
# Builds the .xlsx reader fuzzer with clang, ASan and UBSan and runs it for a while.
#   tests/fuzz/run_xlsx_fuzz.sh [seconds]   (default 120)
# Seeds are workbooks made by openpyxl (tests/orvaneconfig/excel/xlhelper.py), once as
# zip files and once as their XML parts (see xlsx_fuzz.cpp).
source "$(dirname "$0")/fuzz_build.sh"
fuzz_build orv_xlsx_fuzz xlsx-fuzz "${1:-120}"

CORPUS=$DIR/xlsx-corpus
SEEDS=$DIR/xlsx-seeds
mkdir -p "$CORPUS" "$SEEDS"
/usr/bin/python3 tests/orvaneconfig/excel/xlhelper.py mixed "$SEEDS"
/usr/bin/python3 - "$SEEDS" "$CORPUS" <<'PY'
import sys, zipfile
seeds, corpus = sys.argv[1], sys.argv[2]
names = ["_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/sharedStrings.xml",
         "xl/styles.xml", "xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml"]
raw = open(seeds + "/mixed.xlsx", "rb").read()
open(corpus + "/zip", "wb").write(b"\x00" + raw)
with zipfile.ZipFile(seeds + "/mixed.xlsx") as z:
    parts = [z.read(n) if n in z.namelist() else b"" for n in names]
open(corpus + "/parts", "wb").write(b"\x01" + b"\x00".join(parts))
PY

"$DIR/bin/orv_xlsx_fuzz" -max_total_time="$SECONDS_TO_RUN" -max_len=65536 -rss_limit_mb=2048 \
  -print_final_stats=1 "$CORPUS"
